// Each sound system's library is mapped only by a run that reaches that system, through its
// module; and an installed tree with a module missing or broken plays on, or fails, as a system
// that cannot be reached does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/sound_server_support.h"
#include "support/alsa_file_device.h"

namespace wavfeed::testing {
namespace {

namespace fs = std::filesystem;

class SoundSystemModulesTest : public SoundServerTest {
 protected:
  ProgramResult Run(const std::string& program, std::vector<std::string> arguments,
                    Environment settings) const {
    for (auto& setting : SanitizerSettings(PathOf(SANITIZER_LOG))) {
      settings.push_back(std::move(setting));
    }
    arguments.insert(arguments.begin(), program);
    return RunProgram({std::move(arguments), std::move(settings), "", dir_.path().string()});
  }
};

// The files the dynamic loader opened in a run, one a line, as LD_DEBUG=files tells them.
std::string LoadedFiles(const std::string& loaderLog) {
  std::istringstream lines(loaderLog);
  std::string files;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("file=");
    if (at != std::string::npos) {
      files += line.substr(at + 5, line.find(' ', at) - at - 5) + "\n";
    }
  }
  return files;
}

constexpr const char* PIPEWIRE_LIBRARY = "libpipewire-0.3.so";
constexpr const char* PULSE_LIBRARY = "libpulse.so";
constexpr const char* ALSA_LIBRARY = "libasound.so";
// Libraries that only the sound systems' libraries bring.
constexpr const char* DBUS_LIBRARY = "libdbus-1.so";
constexpr const char* SYSTEMD_LIBRARY = "libsystemd.so";

struct MappingCase {
  const char* label;
  std::vector<std::string> arguments;
  Environment settings;
  std::optional<ServerKind> server;  // the private server the run plays to, if any
  const char* mapped;                // the one sound system library the run maps; nullptr: none
  std::vector<const char*> unmapped;
};

// LD_DEBUG=files shows every object the process maps, dlopen's too, until it ends.
TEST_F(SoundSystemModulesTest, ARunMapsOnlyTheSoundSystemItReaches) {
  RandomFile(PathOf("song.wav"), 8000, 8000 / 4);
  const std::vector<const char*> all = {PIPEWIRE_LIBRARY, PULSE_LIBRARY, ALSA_LIBRARY, DBUS_LIBRARY,
                                        SYSTEMD_LIBRARY};
  const MappingCase cases[] = {
      {"--version", {"--version"}, {}, std::nullopt, nullptr, all},
      {"--help", {"--help"}, {}, std::nullopt, nullptr, all},
      {"a silent play",
       {"song.wav"},
       {{"WAVFEED_OUTPUT", "null"}, {"WAVFEED_PACE", "lockstep"}},
       std::nullopt,
       nullptr,
       all},
      {"a capture",
       {"song.wav"},
       {{"WAVFEED_OUTPUT", PathOf("copy.wav")}, {"WAVFEED_PACE", "lockstep"}},
       std::nullopt,
       nullptr,
       all},
      // ALSA's own configuration loads its pulse plugin's hook, and with it libpulse.
      {"ALSA named",
       {"song.wav"},
       {{"WAVFEED_OUTPUT", "alsa"}, {"WAVFEED_PACE", "lockstep"}},
       std::nullopt,
       ALSA_LIBRARY,
       {PIPEWIRE_LIBRARY}},
      {"PulseAudio named",
       {"song.wav"},
       {{"WAVFEED_OUTPUT", "pulse"}},
       ServerKind::PULSE_AUDIO,
       PULSE_LIBRARY,
       {PIPEWIRE_LIBRARY, ALSA_LIBRARY}},
      // PipeWire's library is loaded only where a PipeWire server may answer.
      {"device, PULSE_SERVER naming the server",
       {"song.wav"},
       {{"WAVFEED_OUTPUT", "device"}},
       ServerKind::PULSE_AUDIO,
       PULSE_LIBRARY,
       {PIPEWIRE_LIBRARY, ALSA_LIBRARY}},
      {"device, no PipeWire socket",
       {"song.wav"},
       {{"WAVFEED_OUTPUT", "device"},
        {"WAVFEED_PACE", "lockstep"},
        {"PIPEWIRE_REMOTE", PathOf("no-socket")},
        {"PULSE_CLIENTCONFIG", NoPulseAudioConfig()}},
       std::nullopt,
       ALSA_LIBRARY,
       {PIPEWIRE_LIBRARY}},
      {"PipeWire named",
       {"song.wav"},
       {},
       ServerKind::PIPEWIRE,
       PIPEWIRE_LIBRARY,
       {PULSE_LIBRARY, ALSA_LIBRARY}},
  };
  for (const MappingCase& mappingCase : cases) {
    SCOPED_TRACE(mappingCase.label);
    AlsaFileDevice alsa;
    std::optional<RunningServer> server;
    Environment settings = mappingCase.settings;
    if (mappingCase.server) {
      server.emplace(*mappingCase.server, 8000);
      settings.insert(settings.end(), server->settings.begin(), server->settings.end());
    }
    settings.emplace_back("HOME", alsa.Home());
    settings.emplace_back("LD_DEBUG", "files");
    const ProgramResult run = Run(WAVFEED_BINARY, mappingCase.arguments, settings);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReports();
    const std::string loaded = LoadedFiles(run.standardError);
    if (mappingCase.mapped != nullptr) {
      EXPECT_NE(loaded.find(mappingCase.mapped), std::string::npos) << loaded;
    }
    for (const char* library : mappingCase.unmapped) {
      EXPECT_EQ(loaded.find(library), std::string::npos) << library << " in\n" << loaded;
    }
  }
}

enum class Breakage { NONE, REMOVED, NOT_A_MODULE };

struct BrokenTreeCase {
  const char* label;
  const char* module;  // the module file broken
  Breakage breakage;
  std::vector<std::string> arguments;
  const char* output;  // WAVFEED_OUTPUT
  int exitStatus;
  // What the program writes, "<reason>" standing for the loader's reason the module cannot be
  // loaded; on standard error for a play, on standard output for a listing.
  std::string written;
};

std::string WithReason(std::string text, const std::string& reason) {
  const std::string mark = "<reason>";
  const std::size_t at = text.find(mark);
  return at == std::string::npos ? text : text.replace(at, mark.size(), reason);
}

// The installed program, copied with its modules' folder as it was installed into a tree of the
// test's own, finds them beside itself wherever the tree lies; one broken is a sound system that
// cannot be had, which the messages name with the loader's own reason.
TEST_F(SoundSystemModulesTest, AnInstalledTreeWithAModuleMissingPlaysOnOrSaysWhy) {
  RandomFile(PathOf("song.wav"), 8000, 8000 / 4);
  const std::string noneCanBeHad =
      "wavfeed: no sound output can be had (<reason>): play silently with -o null "
      "(WAVFEED_OUTPUT=null), or to a file with -o song-copy.wav\n";
  const BrokenTreeCase cases[] = {
      {"the tree whole",
       nullptr,
       Breakage::NONE,
       {"song.wav"},
       "device",
       0,
       "wavfeed: the PulseAudio output cannot be had (Connection refused): playing through the "
       "ALSA device default\n"},
      {"PulseAudio's module removed, device",
       "pulse.so",
       Breakage::REMOVED,
       {"song.wav"},
       "device",
       0,
       "wavfeed: the PulseAudio output cannot be had (<reason>): playing through the ALSA device "
       "default\n"},
      // A socket at PIPEWIRE_REMOTE: a server may answer there, so the module is loaded.
      {"PipeWire's module removed, pipewire named",
       "pipewire.so",
       Breakage::REMOVED,
       {"song.wav"},
       "pipewire",
       3,
       WithReason(noneCanBeHad, "PipeWire: <reason>")},
      {"PulseAudio's module not a module, pulse named",
       "pulse.so",
       Breakage::NOT_A_MODULE,
       {"song.wav"},
       "pulse",
       3,
       WithReason(noneCanBeHad, "PulseAudio: <reason>")},
      {"ALSA's module removed, alsa named",
       "alsa.so",
       Breakage::REMOVED,
       {"song.wav"},
       "alsa",
       3,
       WithReason(noneCanBeHad, "the ALSA device default: <reason>")},
      {"PulseAudio's module removed, the devices listed",
       "pulse.so",
       Breakage::REMOVED,
       {"--list-devices"},
       "device",
       0,
       "PulseAudio: no answer (<reason>)\n"},
  };
  DeadSocket(PathOf("pipewire-0"));
  for (const BrokenTreeCase& brokenCase : cases) {
    SCOPED_TRACE(brokenCase.label);
    const TempDir tree;
    const fs::path program = tree.path() / "bin" / "wavfeed";
    const fs::path modules =
        (program.parent_path() / WAVFEED_MODULES_BESIDE_PROGRAM).lexically_normal();
    fs::create_directories(program.parent_path());
    fs::create_directories(modules);
    fs::copy_file(WAVFEED_INSTALLED_BINARY, program);
    for (const fs::directory_entry& module : fs::directory_iterator(WAVFEED_MODULES_BUILD_DIR)) {
      fs::copy_file(module.path(), modules / module.path().filename());
    }
    std::string reason;
    if (brokenCase.module != nullptr) {
      const fs::path broken = modules / brokenCase.module;
      fs::remove(broken);
      if (brokenCase.breakage == Breakage::NOT_A_MODULE) {
        std::ofstream{broken};
        reason = broken.string() + ": file too short";
      } else {
        reason = broken.string() + ": cannot open shared object file: No such file or directory";
      }
    }
    AlsaFileDevice alsa;
    const ProgramResult run = Run(program, brokenCase.arguments,
                                  {{"WAVFEED_OUTPUT", brokenCase.output},
                                   {"WAVFEED_PACE", "lockstep"},
                                   {"PULSE_SERVER", DeadServer()},
                                   {"PIPEWIRE_REMOTE", PathOf("pipewire-0")},
                                   {"HOME", alsa.Home()}});
    EXPECT_EQ(run.exitStatus, brokenCase.exitStatus) << run.standardError << SanitizerReports();
    const std::string expected =
        WithReason(brokenCase.written, "its module cannot be loaded (" + reason + ")");
    if (brokenCase.arguments.front() == "--list-devices") {
      EXPECT_NE(run.standardOutput.find(expected), std::string::npos) << run.standardOutput;
    } else {
      EXPECT_EQ(run.standardError, expected);
    }
  }
}

}  // namespace
}  // namespace wavfeed::testing
