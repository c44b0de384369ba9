#pragma once

#include <memory>
#include <span>
#include <string>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/outputs/capture_lock.h"
#include "host/audio/outputs/sound_system.h"
#include "host/audio/outputs/sound_system_choice.h"

namespace wavfeed::host::audio {

enum class OutputKind {
  DEVICE,       // the system's sound output: PipeWire, else a PulseAudio server, else ALSA
  PIPEWIRE,     // a PipeWire server through its own protocol, and nothing else
  PULSE,        // a PulseAudio server (PipeWire's pulse socket too), and nothing else
  ALSA,         // an ALSA device, and nothing else
  NULL_OUTPUT,  // nothing: the buffers are played to no one
  CAPTURE,      // appended to a WAV file
};

// What the start call gives to make an output.
struct OutputRequest {
  StreamRequest stream;
  bool realtime = false;               // the pace is real: an output without a clock gets one
  SoundSystem* soundSystem = nullptr;  // reached at load, for an output that plays through one
  std::string capturePath;             // for the capture
  HeldCapture heldCapture;             // the capture's file as held since the load, if it was
};

// One output, whole: everything the driver and its settings know of it is here. Adding an output
// is one entry and the file that implements it.
struct OutputEntry {
  OutputKind kind;
  // How the output setting and the report name it; the capture is set by a path instead.
  const char* name;
  bool setByPath;  // the setting names it by a path ending in .wav, not by its name
  // The sound systems reached at load, in order: the first that can be had plays. Empty: none.
  std::span<const SoundSystemKind> soundSystems;
  // Makes the output at the start call, unpaced.
  std::unique_ptr<AudioOutput> (*open)(OutputRequest& request);
};

// Every output, in the order the output setting lists them, one entry each.
std::span<const OutputEntry> OutputTable();

const OutputEntry& OutputEntryOf(OutputKind kind);

// Makes kind's output for the start call, with the monotonic clock in front of it
// (ClockPacedOutput) when the pace is real and the output has no sound system to keep it. Never
// null: an output that cannot be opened is a FailedOutput, whose first Play tells why.
std::unique_ptr<AudioOutput> OpenOutput(OutputKind kind, OutputRequest request);

}  // namespace wavfeed::host::audio
