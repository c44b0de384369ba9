#pragma once

// What the tests of the real program on real sound servers share: files whose silence can be
// told apart, the servers under test and the settings that reach them, and the fixture that plays
// song.wav in a folder of its own.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/played_sound.h"
#include "support/job_control_pane.h"
#include "support/pulse_server.h"

namespace wavfeed::testing {

// Random samples none of whose bytes is 0, so that the silence a pause of the stream leaves in a
// recording can be taken out of it byte by byte (WithoutSilence).
inline std::string NoZeroByteFile(const std::string& path, std::uint32_t rateHz,
                                  std::size_t frames) {
  std::string data = RandomSamples(frames, rateHz);
  std::replace(data.begin(), data.end(), '\0', '\1');
  tools::WriteWavFile(path, {2, rateHz, 16}, data);
  return data;
}

inline std::string WithoutSilence(std::string capture) {
  capture.erase(std::remove(capture.begin(), capture.end(), '\0'), capture.end());
  return capture;
}

inline std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sends SIGCONT to a process that a test stopped, when it goes out of scope, so that a failed
// check never leaves it stopped.
class ContinuedAtTheEnd {
 public:
  explicit ContinuedAtTheEnd(pid_t pid) : pid_(pid) {}
  ~ContinuedAtTheEnd() { kill(pid_, SIGCONT); }
  ContinuedAtTheEnd(const ContinuedAtTheEnd&) = delete;
  ContinuedAtTheEnd& operator=(const ContinuedAtTheEnd&) = delete;

 private:
  pid_t pid_;
};

// A file of another writer: two sweeping tones, undithered so that every run makes the same
// bytes. Its header is the canonical 44 bytes, after which the program plays every byte. It
// writes the file at path and returns its sample data, as RandomFile does.
inline std::string SoxFile(const std::string& path, std::uint32_t rateHz, std::size_t frames) {
  ProgramRun sox;
  const std::string rate = std::to_string(rateHz);
  const std::string length = std::to_string(frames) + "s";
  sox.arguments = {
      "/usr/bin/sox",   "-D", "-r",    rate,   "-c",   "2",        "-n",   "-b",     "16", "-e",
      "signed-integer", path, "synth", length, "sine", "300-3000", "sine", "440-220"};
  const ProgramResult made = RunProgram(sox);
  if (made.exitStatus != 0) {
    throw std::runtime_error("sox failed: " + made.standardError);
  }
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() != 44 + frames * BYTES_PER_FRAME || bytes.compare(36, 4, "data") != 0) {
    throw std::runtime_error("sox wrote a header other than the canonical 44 bytes");
  }
  return bytes.substr(44);
}

// A socket file that nothing listens on any more, as a server that died leaves behind.
inline std::string DeadSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot make a socket at " + path);
  }
  close(fd);
  return "unix:" + path;
}

class SoundServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UnsetTheTestersSoundChoices(); }

  std::string PathOf(const std::string& name) const { return dir_ / name; }

  ProgramResult PlaySong(Environment settings) const {
    settings.emplace_back("WAVFEED_REPORT", PathOf("report.json"));
    for (auto& setting : SanitizerSettings(PathOf(SANITIZER_LOG))) {
      settings.push_back(std::move(setting));
    }
    return RunProgram(
        {{WAVFEED_BINARY, "song.wav"}, std::move(settings), "", dir_.path().string()});
  }

  std::string SanitizerReports() const { return SanitizerReportsIn(dir_.path()); }

  std::string Report() const { return ReadWholeFile(PathOf("report.json")); }

  // The program playing song.wav on a real terminal, a tmux pane under a job-control shell,
  // with the settings that reach the server; found_ is the terminal as the shell found it before.
  std::unique_ptr<PaneProgram> PlayOnATerminal(const Environment& settings) {
    PaneCommand command;
    command.arguments = {WAVFEED_BINARY, "song.wav"};
    command.environment = SanitizerSettings(PathOf(SANITIZER_LOG));
    command.environment.insert(command.environment.end(), settings.begin(), settings.end());
    command.workingDirectory = dir_.path().string();
    auto program = std::make_unique<PaneProgram>(command);
    found_ = program->Record("before");
    return program;
  }

  // The terminal as the program found it: its settings and file flags, the cursor shown.
  void ExpectTerminalAsFound(const PaneProgram& program, const TerminalRecord& end) const {
    EXPECT_EQ(end.settings, found_->settings) << "the terminal's settings are not as found";
    EXPECT_EQ(end.nonblocking, 0) << "the terminal's file is left non-blocking";
    EXPECT_TRUE(program.pane().CursorShown()) << "the cursor is left hidden";
  }

  // Waits, up to four seconds, until the server at address plays a stream of the program's;
  // false when none came.
  bool AwaitTheStream(const std::string& address) const {
    for (int tries = 0; tries < 200; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ProgramRun pactl{{"/usr/bin/pactl", "list", "short", "sink-inputs"},
                       {{"PULSE_SERVER", address}},
                       "",
                       dir_.path().string()};
      if (!RunProgram(pactl).standardOutput.empty()) {
        return true;
      }
    }
    return false;
  }
  // No server listens on it.
  std::string DeadServer() const {
    const std::string path = PathOf("dead-server");
    return std::filesystem::exists(path) ? "unix:" + path : DeadSocket(path);
  }
  // A configuration of libpulse (for PULSE_CLIENTCONFIG) whose server is DeadServer() and that
  // starts none: no PulseAudio server, though PULSE_SERVER is not set.
  std::string NoPulseAudioConfig() const {
    const std::string path = PathOf("client.conf");
    std::ofstream(path) << "default-server = " << DeadServer() << "\nautospawn = no\n";
    return path;
  }

  TempDir dir_;
  std::optional<TerminalRecord> found_;
};

// A server under test, PulseAudio or PipeWire, and what the program is told to reach it by.
enum class ServerKind {
  PULSE_AUDIO,
  PIPEWIRE_PULSE,  // PipeWire through its pulse socket
  PIPEWIRE,        // PipeWire through its own protocol
};

// One server of the kind: the process that serves the program, the settings that reach it, and
// the pulse socket's address, on which pactl sees the stream.
struct RunningServer {
  explicit RunningServer(ServerKind kind, std::uint32_t rateHz) {
    if (kind == ServerKind::PULSE_AUDIO) {
      pulse.emplace(rateHz);
      serving = pulse->Pid();
      address = pulse->Address();
      settings = {{"PULSE_SERVER", address}};
      return;
    }
    pipeWire.emplace(rateHz);
    address = pipeWire->Address();
    if (kind == ServerKind::PIPEWIRE_PULSE) {
      serving = pipeWire->PulsePid();
      settings = {{"PULSE_SERVER", address}};
    } else {
      serving = pipeWire->PipeWirePid();
      settings = {{"WAVFEED_OUTPUT", "pipewire"},
                  {"PIPEWIRE_REMOTE", pipeWire->NativeSocketPath()}};
    }
  }

  std::optional<PulseServer> pulse;
  std::optional<PipeWireServer> pipeWire;
  pid_t serving = -1;
  std::string address;
  Environment settings;
};

}  // namespace wavfeed::testing
