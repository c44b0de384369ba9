#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/outputs/capture_lock.h"
#include "host/audio/outputs/listed_device.h"
#include "host/audio/outputs/sound_system.h"

namespace wavfeed::host::audio {

// The settings an output may read (each one's own entry says which it does).
struct OutputSettings {
  std::string capturePath;  // the path that named the output, for the one set by a path
  // The sink or device a sound system plays to; empty: the sound system's own choice.
  std::string deviceName;
};

// Which of OutputSettings an output reads.
struct OutputReads {
  bool capturePath = false;
  bool deviceName = false;
};

// How a sound system is reached at load, for an output that plays through one.
struct SoundSystemWay {
  // Reaches it for the device setting (empty: its own choice); amongOthers when the output tries
  // other systems after it.
  SoundSystemReach (*reach)(const std::string& deviceName, bool amongOthers) = nullptr;
  const char* whatItIs = nullptr;    // in the help of the output that tries each: "ALSA"
  const char* deviceNoun = nullptr;  // what the device setting names in it: "ALSA device"
  // How the messages name it: among the reasons none could be had ("PulseAudio: ..."), and in the
  // notice that another plays instead ("the PulseAudio output cannot be had").
  const char* reasonName = nullptr;
  const char* noticeName = nullptr;
  // When set, both names are followed by the device: the one named, else this one.
  const char* defaultDevice = nullptr;
  // How --list-devices names it ("PulseAudio"), and how it lists the names the device setting
  // takes there.
  const char* systemName = nullptr;
  DeviceList (*listDevices)() = nullptr;
};

struct OutputEntry;

// What an output holds from the load to the start call: what its load-time check took, and the
// sound system reached for it.
struct LoadedOutput {
  HeldCapture heldCapture;
  std::unique_ptr<SoundSystem> soundSystem;
  const OutputEntry* soundSystemEntry = nullptr;  // the entry whose sound system was reached
  // When a system tried before it could not be had: the one notice that says so and why.
  std::optional<std::string> fallbackNotice;
};

// What the start call gives to make an output.
struct OutputRequest {
  StreamRequest stream;
  bool realtime = false;  // the pace is real: an output without a clock gets one
};

// One output, whole: everything the driver, its settings, --help and the report know of it is
// here. Adding an output is one entry and the file that implements it; a sound system's entry is
// also tried, in the table's order, by the output that tries every sound system.
struct OutputEntry {
  // How the output setting and the report name it.
  const char* name = nullptr;
  // How --help lists it among the outputs; nullptr for the one that tries every sound system,
  // whose help names them in order.
  const char* help = nullptr;
  // How the refusal of a value names what it accepts: its name, or "a path ending in .wav".
  const char* acceptedAs = nullptr;
  bool setByPath = false;  // the setting names it by a path ending in .wav (any case), not its name
  OutputReads reads;
  SoundSystemWay soundSystem;          // for a sound system: how it is reached; else empty
  bool triesEverySoundSystem = false;  // reaches the first sound system of the table to be had
  // The load-time check, before anything is drawn: nullopt, or the failure (LOAD_FAILED) that
  // keeps the driver from loading. May keep what it took in loaded. nullptr: none.
  std::optional<Failure> (*check)(const OutputSettings& settings, LoadedOutput& loaded) = nullptr;
  // Makes the output at the start call, unpaced. Never null.
  std::unique_ptr<AudioOutput> (*open)(LoadedOutput& loaded, const OutputSettings& settings,
                                       const OutputRequest& request) = nullptr;
};

// Every output, in the order the output setting lists them and the sound systems are tried, one
// entry each; the first is the default.
std::span<const OutputEntry> OutputTable();

const OutputEntry& DefaultOutput();

// The entry named name; nullptr when there is none.
const OutputEntry* OutputNamed(std::string_view name);

// The entry the output setting's value selects; nullptr when it selects none.
const OutputEntry* OutputSelectedBy(const std::string& value);

// The output setting's help and accepted form, and the device setting's, from the entries.
std::string OutputsHelp();
std::string OutputsAcceptedForm();
std::string DevicesHelp();
std::string DevicesAcceptedForm();

// Reaches, at load, the sound system output plays through, when it plays through one: the first
// it tries, in the table's order, that can be had, deviceName going to whichever is tried. When
// none can, LOAD_FAILED with the sentence that says what was tried and why each failed: "no
// sound output can be had (PulseAudio: ...; the ALSA device default: ...)", to which the caller
// adds what to do instead.
std::optional<Failure> ReachSoundSystem(const OutputEntry& output, const std::string& deviceName,
                                        LoadedOutput& loaded);

// Makes output's output for the start call, with the monotonic clock in front of it
// (ClockPacedOutput) when the pace is real and no sound system keeps it. Never null: an output
// that cannot be opened is a FailedOutput, whose first Play tells why.
std::unique_ptr<AudioOutput> OpenOutput(const OutputEntry& output, LoadedOutput& loaded,
                                        const OutputSettings& settings,
                                        const OutputRequest& request);

}  // namespace wavfeed::host::audio
