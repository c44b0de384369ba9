#pragma once

#include <optional>
#include <string>

namespace wavfeed::host::audio {

// What can be told of a PipeWire server without libpipewire, so that the program loads PipeWire's
// module (and maps libpipewire) only where a server may answer.

// The socket of the PipeWire server this session's programs use: PIPEWIRE_REMOTE (a path, or a
// name in the runtime folder), else pipewire-0 in $XDG_RUNTIME_DIR; nullopt when neither says.
std::optional<std::string> PipeWireSocketPath();

// Why a PipeWire server cannot be played to, as a phrase, and whether nothing answered on its
// socket at all (no PipeWire on this machine, or not now), which the system's output passes over
// without a word.
struct PipeWireRefusal {
  std::string why;
  bool noServer;
};

// Why no PipeWire server is there to try, noServer set: no socket is named, or nothing is at the
// path named, or, for a PipeWire tried among others (yieldsToNamedPulseServer), PULSE_SERVER
// names the server to play on. nullopt: a server may answer on PipeWireSocketPath.
std::optional<PipeWireRefusal> PipeWireAbsence(bool yieldsToNamedPulseServer);

}  // namespace wavfeed::host::audio
