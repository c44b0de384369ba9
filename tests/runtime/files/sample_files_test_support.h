#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "host/files/fault_injecting_file_system.h"
#include "host/files/played_file.h"
#include "host/files/posix_file_system.h"
#include "runtime/ends/run_time_error.h"
#include "runtime/files/sample_files.h"
#include "support/file_snapshot.h"
#include "support/temp_dir.h"

namespace wavfeed::testing {

constexpr std::int16_t SAMPLE = 1;

// The run-time error number a call raised, or nothing when it raised none.
inline std::optional<int> ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const runtime::RunTimeError& error) {
    return error.errorNumber();
  }
  return std::nullopt;
}

// Bytes that differ from their neighbours, so a misplaced or repeated piece shows.
inline std::string PatternBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

// SampleFiles on the real file system, seen through the fault-injecting one, in a fresh folder
// that is also the working folder, so that bare names land in it.
class SampleFilesTest : public ::testing::Test {
 protected:
  SampleFilesTest() : previousFolder_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder.path());
  }
  ~SampleFilesTest() override {
    files.CloseAll();
    std::filesystem::current_path(previousFolder_);
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }

  std::set<std::string> FilesLeft() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::optional<int> OpenError(const std::string& name) {
    return ErrorOf([&] { files.OpenBinary(name, SAMPLE); });
  }

  std::optional<int> ReadError(std::uint16_t count) {
    return ErrorOf([&] { files.ReadBytes(SAMPLE, count); });
  }

  TempDir folder;
  host::PosixFileSystem realFiles;
  FaultInjectingFileSystem fileSystem{realFiles};
  host::PlayedFile playedFile{fileSystem};
  runtime::SampleFiles files{fileSystem, playedFile};

 private:
  std::filesystem::path previousFolder_;
};

}  // namespace wavfeed::testing
