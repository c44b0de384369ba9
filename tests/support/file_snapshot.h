#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace wavfeed::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything of a file that the program must leave as it found it.
struct FileSnapshot {
  std::string bytes;
  std::int64_t sizeBytes = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  static FileSnapshot Of(const std::string& path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
      return {};
    }
    return {ReadWholeFile(path), static_cast<std::int64_t>(status.st_size),
            Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
  }
  static std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  }
  bool operator==(const FileSnapshot&) const = default;
};

}  // namespace wavfeed::testing
