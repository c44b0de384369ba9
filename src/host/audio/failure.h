#pragma once

#include <string>
#include <utility>
#include <variant>

#include "host/process/program_end.h"

namespace wavfeed::host::audio {

// Why the driver or one of its outputs cannot do what was asked, in one sentence that names what
// and why (or, where a caller joins several into its own sentence, as the sound systems tried at
// load are joined, the why alone): "sound output lost: Connection terminated", "capture to out.wav
// failed: No space left on device", "WAVFEED_REPORT names the file being played: the report would
// write over song.wav".
//
// Every failure in the driver and its outputs has this one form, and comes back as a value:
// Expected<T> where there is something to give, std::optional<Failure> where there is not. Not an
// exception, since most of them are met on the driver thread and must cross to the program's,
// where the run ends with them (at once or at unload); and an output's failure is an everyday
// result of Play, which the playback loop acts on. A reason in the system's own words
// (writable_path.h's WhyUnwritable) is no failure yet: it becomes one where its sentence is made.
struct Failure {
  enum class Kind {
    LOAD_FAILED,      // the driver cannot load: no sound system answers, a file cannot be written
    OUTPUT_FAILED,    // the output, the capture or the report failed while the run went on
    SETTING_REFUSED,  // a setting is malformed, or would write over the file being played
  };
  Kind kind;
  std::string sentence;

  static Failure LoadFailed(std::string sentence) {
    return {Kind::LOAD_FAILED, std::move(sentence)};
  }
  static Failure OutputFailed(std::string sentence) {
    return {Kind::OUTPUT_FAILED, std::move(sentence)};
  }
  static Failure SettingRefused(std::string sentence) {
    return {Kind::SETTING_REFUSED, std::move(sentence)};
  }

  bool operator==(const Failure&) const = default;
};

// The exit status a run ends with for a failure: a refused setting is a usage error, as a
// malformed one is before the run; whatever else the driver meets, a failed output.
inline int ExitStatusOf(const Failure& failure) {
  return failure.kind == Failure::Kind::SETTING_REFUSED ? EXIT_USAGE_ERROR : EXIT_OUTPUT_FAILED;
}

// What was asked for, or the failure that kept it from being had.
template <typename T>
using Expected = std::variant<T, Failure>;

}  // namespace wavfeed::host::audio
