#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "runtime/byte_string.h"

namespace wavfeed::host {
class FileSystem;
class PlayedFile;
struct FileIdentity;
}  // namespace wavfeed::host

namespace wavfeed::runtime {

// The run time's open files, named by file number (the program opens one, number 1). Every
// failure throws RunTimeError with the number of the error table and changes nothing. A file is
// opened for reading only, so that none of its bytes can change (one that does not exist is
// created empty, as the program has always done). A call interrupted by a signal is made again.
// The waits that may last without end (the open of a FIFO until a writer comes, a read of a
// FIFO, pipe, socket or terminal until data comes) end the program on a break request that came
// meanwhile (ActOnBreakRequest), as the console's key wait does, so that a blocked program still
// ends on the first Ctrl+C or SIGTERM. Every call runs on the program's thread. Each file opened
// is noted as the one being played (host/files/played_file.h), where the driver asks for it.
class SampleFiles {
 public:
  SampleFiles(host::FileSystem& fileSystem, host::PlayedFile& playedFile);
  ~SampleFiles();
  SampleFiles(const SampleFiles&) = delete;
  SampleFiles& operator=(const SampleFiles&) = delete;

  // Opens name for binary access under fileNumber, reading only, creating an empty file when
  // none exists; the name "-" stands for the process's standard input, read from where it
  // stands. The checks run in this order: 64 for an empty name or one holding "*", "?" or a 0
  // byte; 55 for a file number in use; 54 for a run-time device name ("SCRN:" and the like,
  // compared on the first five bytes upper-cased). The name is used as given otherwise: this
  // host's names are case-sensitive. A FIFO is opened after waiting for its writer's first data
  // or end. A directory gives 70.
  void OpenBinary(const ByteString& name, std::int16_t fileNumber);

  // The next count bytes (count taken as unsigned 16-bit; more than MAX_STRING_LENGTH is error
  // 15, and nothing is read). The file is read until count bytes came or its input ended, so
  // that a pipe that delivers in small pieces, or a disk file whose read the system cut short,
  // still gives whole chunks and no data goes missing: a full chunk of a disk file costs one
  // system read, and only a chunk that meets the end costs a second one. A result shorter than
  // count sets the end-of-file flag; a full one, or a count of 0, clears it.
  ByteString ReadBytes(std::int16_t fileNumber, std::uint16_t count);

  // -1 when the last read came back short, else 0; for a device too, since a read of nothing
  // is how this host reports the end of a device's input.
  std::int16_t AtEndOfFile(std::int16_t fileNumber);

  // Closes every open file; failures of the close are ignored.
  void CloseAll();

  // The names the opens created, empty, because nothing existed under them.
  const std::vector<ByteString>& CreatedFiles() const { return createdFiles_; }

 private:
  struct OpenFile {
    int handle = -1;
    bool isDevice = false;  // a FIFO, socket or character device, whose reads may wait long
    bool endOfFile = false;
  };

  OpenFile& FileNumbered(std::int16_t fileNumber);
  OpenFile OpenForBinaryAccess(const ByteString& name, host::FileIdentity& identity);
  void WaitForInput(int handle);

  host::FileSystem& fileSystem_;
  host::PlayedFile& playedFile_;
  std::map<std::int16_t, OpenFile> openFiles_;
  std::vector<ByteString> createdFiles_;
};

}  // namespace wavfeed::runtime
