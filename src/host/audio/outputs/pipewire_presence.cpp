#include "host/audio/outputs/pipewire_presence.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace wavfeed::host::audio {

std::optional<std::string> PipeWireSocketPath() {
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string name = remote != nullptr && *remote ? remote : "pipewire-0";
  if (name.front() == '/') {
    return name;
  }
  if (runtime == nullptr || *runtime == '\0') {
    return std::nullopt;
  }
  return std::string(runtime) + "/" + name;
}

std::optional<PipeWireRefusal> PipeWireAbsence(bool yieldsToNamedPulseServer) {
  const char* pulseServer = std::getenv("PULSE_SERVER");
  if (yieldsToNamedPulseServer && pulseServer != nullptr && *pulseServer != '\0') {
    return PipeWireRefusal{"PULSE_SERVER names the server to play on", true};
  }
  const std::optional<std::string> socketPath = PipeWireSocketPath();
  if (!socketPath) {
    return PipeWireRefusal{"neither PIPEWIRE_REMOTE nor XDG_RUNTIME_DIR names its socket", true};
  }
  // No socket, no server: told without setting libpipewire up (its configuration files and
  // modules), which a machine without PipeWire would otherwise pay for at every start.
  struct stat socketStatus = {};
  if (::stat(socketPath->c_str(), &socketStatus) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return PipeWireRefusal{"no server answers at " + *socketPath, true};
  }
  return std::nullopt;
}

}  // namespace wavfeed::host::audio
