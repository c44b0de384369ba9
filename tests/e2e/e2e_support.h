#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/driver_report.h"
#include "support/file_snapshot.h"
#include "support/program_run.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::testing {

inline constexpr std::size_t CHUNK_BYTES = 0x4000;  // 0x400 paragraphs, the default buffers

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Playback {
  ProgramResult run;
  std::string capturedData;  // the sample data of the driver's capture, header removed
  std::string report;
};

// Runs the real program in a fresh folder, with the driver capturing to a WAV file in lockstep
// unless the environment given says otherwise.
class ProgramTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_ / name; }

  void WriteSample(const std::string& name, const std::string& data,
                   const tools::WavHeaderFields& fields = {}) const {
    tools::WriteWavFile(PathOf(name), fields, data);
  }
  void WriteBytes(const std::string& name, const std::string& bytes) const {
    tools::WriteFileBytes(PathOf(name), bytes);
  }

  // How a run departs from one with pipes for its streams and the user's own rights.
  struct RunConditions {
    std::string standardInput = "";
    std::optional<ProgramRun::SignalOnOutput> signal = std::nullopt;
    bool unprivileged = false;
    unsigned processLimit = 0;
    std::optional<std::uint64_t> fileSizeLimitBytes = std::nullopt;  // as a full disk cuts
    // A command the program is started through, which ends by running the rest of its
    // arguments: the program's path and its own arguments.
    std::vector<std::string> launcher = {};
  };

  Playback Play(std::vector<std::string> arguments, Environment environment = {},
                std::string standardInput = "") const {
    return PlayUnder(std::move(arguments), std::move(environment), {std::move(standardInput)});
  }

  Playback PlayUnder(std::vector<std::string> arguments, Environment environment,
                     RunConditions conditions) const {
    Environment settings = {{"WAVFEED_OUTPUT", PathOf("capture.wav")},
                            {"WAVFEED_PACE", "lockstep"},
                            {"WAVFEED_REPORT", PathOf("report.json")}};
    for (auto& setting : environment) {
      settings.push_back(std::move(setting));
    }
    arguments.insert(arguments.begin(), WAVFEED_BINARY);
    arguments.insert(arguments.begin(), conditions.launcher.begin(), conditions.launcher.end());
    ProgramRun run{std::move(arguments), std::move(settings), std::move(conditions.standardInput),
                   dir_.path().string()};
    run.signalOnOutput = std::move(conditions.signal);
    run.unprivileged = conditions.unprivileged;
    run.processLimit = conditions.processLimit;
    run.fileSizeLimitBytes = conditions.fileSizeLimitBytes;
    Playback playback{RunProgram(run), "", ReadWholeFile(PathOf("report.json"))};
    const std::string capture = ReadWholeFile(PathOf("capture.wav"));
    if (capture.size() >= 44) {
      playback.capturedData = capture.substr(44);
    }
    return playback;
  }

  // The file names in the folder besides the driver's capture and report.
  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "capture.wav" && name != "report.json") {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

// The transcript lines every run shows before the driver's buffers are known.
inline std::string OpeningLines(const std::string& fileName, int firstBuffer = 0) {
  return "\nPlaying file: " + fileName + "\nFirst buffer number:  " + std::to_string(firstBuffer) +
         " \n";
}

inline const std::string DEFAULT_BUFFER_LINE = "Buffer1: 9000 Buffer2: 9400 Buffersize: 4000\n";

// A pattern for the screen of a play of name: the opening lines and buffer numbers running on,
// wrapped at the row's end; nothing else, before the empty rows below. (The screen as tmux
// gives it has no blanks at the ends of rows.)
inline std::string PlayingScreen(const std::string& name, int firstBuffer = 0) {
  return R"(\nPlaying file: )" + std::regex_replace(name, std::regex(R"([.])"), R"(\.)") +
         R"(\nFirst buffer number:  )" + std::to_string(firstBuffer) +
         R"( ?\nBuffer1: 9000 Buffer2: 9400 Buffersize: 4000\nNext buffer numbers: ?[12\n]*$)";
}

}  // namespace wavfeed::testing
