#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Every name under a folder, and the folder itself, with what each holds and when it last
// changed: a folder's times change with its names, a regular file's with its bytes. Links are
// taken as they are, not followed.
inline std::map<std::string, FileSnapshot> TreeSnapshot(const std::filesystem::path& folder) {
  std::map<std::string, FileSnapshot> tree;
  const auto take = [&tree](const std::filesystem::path& path) {
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) {
      return;
    }
    tree[path.string()] = {S_ISREG(status.st_mode) ? ReadWholeFile(path) : "",
                           static_cast<std::int64_t>(status.st_size),
                           FileSnapshot::Nanoseconds(status.st_mtim),
                           FileSnapshot::Nanoseconds(status.st_ctim)};
  };
  take(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    take(entry.path());
  }
  return tree;
}

}  // namespace wavfeed::testing
