#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wavfeed::host {

// What a name or an open handle designates, as far as reading it is concerned.
enum class FileKind {
  REGULAR,
  DIRECTORY,
  CHARACTER_DEVICE,
  FIFO,
  SOCKET,
  OTHER,  // block devices and the like: read as a disk file is
};

// Every call reports its failure as the errno value of the system call in systemError, 0 when it
// succeeded; the other fields are meaningful only then.
struct OpenResult {
  int handle = -1;
  int systemError = 0;
};

struct ReadResult {
  std::size_t byteCount = 0;
  int systemError = 0;
};

// Which file a name or handle designates: two names of one file (links, hard links) have the
// same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct KindResult {
  FileKind kind = FileKind::OTHER;
  int systemError = 0;
  FileIdentity identity;
};

// The file layer of the host: each call is one system call, made once (OpenWithoutWaiting adds
// the switch back to blocking reads). Nothing is retried here (an interrupted call reports
// EINTR) and nothing is buffered, so that the callers decide what to do with interruptions and
// short reads, and so that a test can put a fake with fault switches in its place. Calls may
// block (a FIFO without a writer, a pipe without data) and are made on the caller's thread.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the existing path for reading only. Never creates, truncates or writes anything;
  // never makes a terminal the process's controlling terminal; the handle is not inherited by
  // programs this process starts.
  virtual OpenResult Open(const std::string& path) = 0;

  // Opens the existing path for reading only, at once even when it is a FIFO that has no writer
  // yet; reads of the handle block as usual afterwards. WaitForInput waits for the writer.
  virtual OpenResult OpenWithoutWaiting(const std::string& path) = 0;

  // A handle of its own on the process's standard input, sharing its position: reads of it
  // take what standard input would deliver next.
  virtual OpenResult OpenStandardInput() = 0;

  // Waits until a read of the handle would not block (data came, or the input ended: for a FIFO,
  // a writer came and went), or until wakeupFd, when it is not -1, is readable. Gives EINTR when
  // the wake-up came (even with the handle ready too) or a signal ended the wait (whatever the
  // flags of the signal's handler), 0 when the handle is ready, else the errno value of the
  // wait. A wait on a FIFO, a pipe or a device may last without end; this is how its caller gets
  // to see to the signals meanwhile.
  virtual int WaitForInput(int handle, int wakeupFd) = 0;

  // Creates path as a new empty file, open for reading only, with the permissions 0666 less the
  // process's umask. Fails with EEXIST when anything exists under the name, a dangling link
  // included: an existing file is never truncated, and nothing is made through a link.
  virtual OpenResult Create(const std::string& path) = 0;

  // Reads up to count bytes at the handle's position into bytes and advances the position.
  // A byteCount of 0 without an error is the end of the input.
  virtual ReadResult Read(int handle, char* bytes, std::size_t count) = 0;

  // Releases the handle; it is gone afterwards even when the result is an error.
  virtual int Close(int handle) = 0;

  // What path designates, links followed.
  virtual KindResult KindOfPath(const std::string& path) = 0;

  // What an open handle designates.
  virtual KindResult KindOfHandle(int handle) = 0;
};

}  // namespace wavfeed::host
