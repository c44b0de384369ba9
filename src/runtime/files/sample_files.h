#pragma once

#include <cstdint>
#include <memory>

#include "runtime/files/byte_string.h"

namespace wavfeed::host {
class FileSystem;
}

namespace wavfeed::runtime {

// The run time's open files, named by file number (the program opens one, number 1). Every
// failure throws RunTimeError with the number of the error table and changes nothing. The file
// is only ever read: it may be opened read-write, but no byte, size or time stamp of it changes.
class SampleFiles {
 public:
  explicit SampleFiles(host::FileSystem& fileSystem);
  ~SampleFiles();
  SampleFiles(const SampleFiles&) = delete;
  SampleFiles& operator=(const SampleFiles&) = delete;

  // Opens name for binary access under fileNumber, creating an empty file when none exists.
  void OpenBinary(const ByteString& name, std::int16_t fileNumber);

  // The next count bytes (count taken as unsigned 16-bit; more than MAX_STRING_LENGTH is error
  // 15). A result shorter than count sets the end-of-file flag; a full one clears it.
  ByteString ReadBytes(std::int16_t fileNumber, std::uint16_t count);

  // -1 when the last read came back short (or a device reports the end of its input), else 0.
  std::int16_t AtEndOfFile(std::int16_t fileNumber);

  // Closes every open file; failures of the close are ignored.
  void CloseAll();

 private:
  struct OpenFile;
  host::FileSystem& fileSystem_;
  std::unique_ptr<OpenFile> sampleFile_;
  std::int16_t sampleFileNumber_ = 0;
};

}  // namespace wavfeed::runtime
