#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "host/files/file_system.h"
#include "runtime/files/byte_string.h"

namespace wavfeed::runtime {

// The most bytes of a name that the open uses; the rest is cut off.
inline constexpr std::size_t MAX_FILE_NAME_LENGTH = 255;

// The run time's open files, named by file number (the program opens one, number 1). Every
// failure throws RunTimeError with the number of the error table and changes nothing. The file
// is only ever read: it may be opened read-write, but no byte, size or time stamp of it changes.
// A call interrupted by a signal is made again, so a blocking open (a FIFO without a writer) or
// read (a pipe without data) goes on waiting; the signal's handler decides whether the process
// ends at once. Every call runs on the program's thread.
class SampleFiles {
 public:
  explicit SampleFiles(host::FileSystem& fileSystem);
  ~SampleFiles();
  SampleFiles(const SampleFiles&) = delete;
  SampleFiles& operator=(const SampleFiles&) = delete;

  // Opens name for binary access under fileNumber, creating an empty file when none exists.
  // The checks run in this order: the name cut to MAX_FILE_NAME_LENGTH bytes; 64 for an empty
  // name or one holding "*", "?" or a 0 byte; 55 for a file number in use; 54 for a run-time
  // device name ("SCRN:" and the like, compared on the first five bytes upper-cased). The name
  // is used as given otherwise: this host's names are case-sensitive. A FIFO is opened read
  // only (as its own writer it would never see the end of its input); anything else read-write,
  // created empty when missing, else write only, else read only. A directory gives 70.
  void OpenBinary(const ByteString& name, std::int16_t fileNumber);

  // The next count bytes (count taken as unsigned 16-bit; more than MAX_STRING_LENGTH is error
  // 15, and nothing is read). A disk file costs one system read per call; a device (character
  // device, FIFO, socket) is read until count bytes came or its input ended, so that a pipe
  // that delivers in small pieces still gives whole chunks. A result shorter than count sets
  // the end-of-file flag; a full one, or a count of 0, clears it.
  ByteString ReadBytes(std::int16_t fileNumber, std::uint16_t count);

  // -1 when the last read came back short, else 0; for a device too, since a short read is
  // how this host reports the end of a device's input.
  std::int16_t AtEndOfFile(std::int16_t fileNumber);

  // Closes every open file; failures of the close are ignored.
  void CloseAll();

 private:
  struct OpenFile {
    int handle = -1;
    host::OpenAccess access = host::OpenAccess::READ_WRITE;
    bool isDevice = false;
    bool endOfFile = false;
  };

  OpenFile& FileNumbered(std::int16_t fileNumber);
  OpenFile OpenForBinaryAccess(const ByteString& name);
  host::OpenResult OpenUninterrupted(const ByteString& name, host::OpenAccess access);

  host::FileSystem& fileSystem_;
  std::map<std::int16_t, OpenFile> openFiles_;
};

}  // namespace wavfeed::runtime
