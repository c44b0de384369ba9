#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace wavfeed::testing {

// An ALSA configuration of the tests' own, with no sound card: a HOME whose .asoundrc makes
// ALSA's default device a file plugin in front of the null device, so that every frame ALSA is
// given lands, raw, in Recording(). A run sees it with HOME set to Home(). The null device has
// no clock: it takes every frame at once.
class AlsaFileDevice {
 public:
  AlsaFileDevice() {
    std::ofstream configuration(home_ / ".asoundrc");
    configuration << "pcm.!default {\n"
                  << "  type file\n"
                  << "  slave.pcm \"null\"\n"
                  << "  file \"" << RecordingPath() << "\"\n"
                  << "  format \"raw\"\n"
                  << "}\n";
    if (!configuration) {
      throw std::runtime_error("cannot write the test's .asoundrc");
    }
  }

  std::string Home() const { return home_.path().string(); }
  std::string RecordingPath() const { return home_ / "alsa-recording.raw"; }

 private:
  TempDir home_;
};

// A HOME whose .asoundrc gives ALSA no device to open: the default names a card that is not
// there.
class AlsaNoDevice {
 public:
  AlsaNoDevice() {
    std::ofstream configuration(home_ / ".asoundrc");
    configuration << "pcm.!default {\n  type hw\n  card 31\n}\n";
    if (!configuration) {
      throw std::runtime_error("cannot write the test's .asoundrc");
    }
  }

  std::string Home() const { return home_.path().string(); }

 private:
  TempDir home_;
};

}  // namespace wavfeed::testing
