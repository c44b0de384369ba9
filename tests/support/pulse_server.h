#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace wavfeed::testing {

// A private PulseAudio server of this test alone, in a fresh folder of its own: no default script,
// one null sink "capture" (2 channels, 16 bit, at rateHz) as the default sink, reachable only
// through its own socket. It works as root, with no D-Bus and no session around it. Its sink does
// not rewind, as Bluetooth, tunnel and tsched=0 sinks do not, unless asked to (PulseAudio's
// default, as desktops with timer scheduling run it; its monitor is then no faithful record).
//
// With a TCP listener it runs in that listener's network namespace and takes clients over TCP
// too, at the listener's address and port, with no cookie asked of them, as a server on another
// host set up for its network does; its own socket still serves the test's tools.
//
// The constructor returns once the server listens, and throws std::runtime_error (holding the
// server's log) when it cannot be started or does not come up. The destructor stops the server by
// its pid. The server is also told to end should this process die first.
class PulseServer {
 public:
  struct TcpListener {
    std::vector<std::string> runOnHost;  // the arguments that put a program on its host
    std::string address;
    std::uint16_t port = 0;
  };

  enum class Sink { WITHOUT_REWINDS, WITH_REWINDS };

  explicit PulseServer(std::uint32_t rateHz, std::optional<TcpListener> tcp = std::nullopt,
                       Sink sink = Sink::WITHOUT_REWINDS);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  pid_t Pid() const { return process_.pid; }
  std::uint32_t RateHz() const { return rateHz_; }
  std::string SocketPath() const;
  // The value of PULSE_SERVER with which a client reaches this server and no other.
  std::string Address() const { return "unix:" + SocketPath(); }
  // The value of PULSE_SERVER with which a client on another host reaches it over TCP.
  std::string TcpAddress() const;
  // The path of name inside the server's folder, which goes with the server.
  std::string FolderPath(const std::string& name) const { return folder_ / name; }
  std::string Log() const;

 private:
  TempDir folder_;
  std::uint32_t rateHz_;
  std::optional<TcpListener> tcp_;
  StartedProcess process_;
};

// A private PipeWire of this test alone that serves the PulseAudio protocol, as a desktop's does:
// pipewire, wireplumber and pipewire-pulse on a runtime folder, a configuration and a session
// bus of their own, with a null sink "capture" (2 channels, 16 bit, at rateHz), the only sink and
// so the session manager's default, and the graph held at rateHz, so that nothing is resampled.
// It works as root, with no systemd, logind or other service of a desktop session, and none of
// the machine's sound devices.
//
// The constructor returns once the session manager has made "capture" the default sink, so that
// a stream played now is linked to it; it throws std::runtime_error (naming the step that did not
// come, with the logs) otherwise. The destructor stops every process by its pid.
//
// Without its session manager, only pipewire runs, and the constructor returns once its socket
// answers: a server that links no stream.
class PipeWireServer {
 public:
  explicit PipeWireServer(std::uint32_t rateHz, bool withSessionManager = true);
  ~PipeWireServer();
  PipeWireServer(const PipeWireServer&) = delete;
  PipeWireServer& operator=(const PipeWireServer&) = delete;

  std::uint32_t RateHz() const { return rateHz_; }
  // pipewire-pulse, the process that serves the PulseAudio protocol.
  pid_t PulsePid() const { return processes_.back().pid; }
  // pipewire, the server itself.
  pid_t PipeWirePid() const { return processes_.front().pid; }
  std::string SocketPath() const { return FolderPath("run/pulse/native"); }
  // The socket of PipeWire's own protocol, for PIPEWIRE_REMOTE; it is pipewire-0 in
  // RuntimeFolder(), where a client finds it by XDG_RUNTIME_DIR.
  std::string NativeSocketPath() const { return FolderPath("run/pipewire-0"); }
  std::string RuntimeFolder() const { return FolderPath("run"); }
  std::string Address() const { return "unix:" + SocketPath(); }
  // The value of PULSE_SERVER with which a client on another host reaches it over TCP.
  std::string TcpAddress() const;
  std::string FolderPath(const std::string& name) const { return folder_ / name; }
  std::string Log() const;

 private:
  using Clock = std::chrono::steady_clock;
  // Waits for ready() while every process lives, up to giveUpAt; throws, naming what, else.
  void AwaitStep(const std::string& what, Clock::time_point giveUpAt,
                 const std::function<bool()>& ready);
  void Stop();

  TempDir folder_;
  std::uint32_t rateHz_;
  pid_t busPid_ = -1;  // the session bus forks away: stopped by its pid, not reaped
  std::vector<StartedProcess> processes_;
};

// A recording of everything the server's sink plays, taken from its monitor with parec at the
// sink's rate and format: raw 16-bit stereo frames, no header.
//
// The constructor returns once parec is recording (its first bytes, the sink's idle silence, have
// arrived), so nothing played afterwards can be missed; it throws std::runtime_error otherwise.
// Stop waits until settleMs more of the sink's time has been recorded, so that what was played
// before the call has passed through the monitor, then ends parec by its pid and returns the
// bytes. The destructor ends parec if Stop was not called.
class MonitorCapture {
 public:
  explicit MonitorCapture(const PulseServer& server);
  explicit MonitorCapture(const PipeWireServer& server);
  ~MonitorCapture();
  MonitorCapture(const MonitorCapture&) = delete;
  MonitorCapture& operator=(const MonitorCapture&) = delete;

  std::string Stop(std::uint32_t settleMs = 300);

 private:
  MonitorCapture(const std::string& address, std::uint32_t rateHz, std::string path,
                 const std::string& serverLog);

  std::string path_;
  std::uint32_t rateHz_;
  StartedProcess process_;
};

}  // namespace wavfeed::testing
