/*
 * Starts throwaway PulseAudio and PipeWire servers for tests and records what their null sink
 * plays. Each server constructor fills its own folder, launches its processes there and polls
 * until the server answers. A MonitorCapture takes only the address, rate and folder of a running
 * server, so the server must outlive it. parec writes into a file in that folder, and the size of
 * this file serves as the clock for both the start and the end of a recording. A constructor that
 * fails ends its processes itself before throwing, because no destructor runs for it.
 */
#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_run.h"

namespace wavfeed::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Limits both the start of PulseAudio and the wait for parec's first bytes; MonitorCapture::Stop
// adds it to the settle time as slack.
constexpr std::chrono::seconds START_LIMIT{10};
// The whole start of the private PipeWire, every step of it: generous, since it is only ever
// reached when something is wrong.
constexpr std::chrono::seconds PIPEWIRE_START_LIMIT{60};
constexpr std::chrono::seconds STOP_LIMIT{5};
constexpr std::chrono::milliseconds POLL_INTERVAL{10};
// Each look runs a tool, so looks are fewer.
constexpr std::chrono::milliseconds TOOL_POLL_INTERVAL{50};
// Two channels of 16-bit samples: 2 * 2 = 4 bytes. It must change together with the format and
// channels given to the sink and to parec.
constexpr std::uint32_t BYTES_PER_FRAME = 4;
// The private PipeWire's processes, in the order they start.
constexpr const char* PIPEWIRE_PROGRAMS[] = {"pipewire", "wireplumber", "pipewire-pulse"};

// A file that is absent or cannot be opened reads as an empty string, so logs can be collected for
// programs that were not started.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An error counts as size 0, so a recording that does not exist yet looks the same as an empty one
// and the pollers keep waiting.
std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Shared by all servers in this process and incremented before use, so the files are
// monitor-1.raw, monitor-2.raw and so on, and two captures of one server do not write to the same
// file.
std::atomic<int> capturesMade{0};

// Waits for ready() while the process lives, up to limit; false when it died or time ran out.
bool AwaitWhileAlive(StartedProcess& process, std::chrono::milliseconds limit,
                     const std::function<bool()>& ready) {
  const Clock::time_point giveUpAt = Clock::now() + limit;
  while (Clock::now() < giveUpAt) {
    // Checked before the exit test, so a process that met the condition and then ended still
    // counts as ready.
    if (ready()) {
      return true;
    }
    if (HasExited(process)) {
      return false;
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  return false;
}

// Tries a real connection, since a socket file can exist before anything listens on it. The
// connection is closed at once; only its success matters.
bool Accepts(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero. Linux has 108 bytes here, so 107 characters fit
  // and 108 do not. A path that is too long gives false on each look, and the caller then runs
  // into its time limit.
  if (socketPath.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool accepted =
      fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) {
    close(fd);
  }
  return accepted;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path);
  file << text;
  // Closing flushes the buffer, so the check below also catches errors that show only when the
  // text reaches the disk.
  file.close();
  if (!file) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// WirePlumber's configuration for an instance of the tests' own: none of the machine's devices
// (the private graph has only its null sink) and none of a desktop session's services (logind,
// device reservation, the portal), which a machine or container without a session lacks.
// WirePlumber 0.4 reads Lua fragments, 0.5 SPA-JSON ones (and warns about Lua ones); both read
// them from XDG_CONFIG_HOME/wireplumber, merged with the system's configuration.
void WritePrivateSessionManagerConfig(const std::filesystem::path& configHome) {
  const std::filesystem::path folder = configHome / "wireplumber";
  const ProgramResult version = RunProgram({{"wireplumber", "--version"}, {}, "", ""});
  // The dot after 0.4 keeps a version such as 0.40 from matching. Any other output, even an empty
  // one, leads to the SPA-JSON fragment below.
  if (version.standardOutput.find("libwireplumber 0.4.") != std::string::npos) {
    // Loaded by name with the system's fragments: after its 50-*-config, before 90-enable-all.
    WriteFile(folder / "main.lua.d/51-private.lua",
              "alsa_monitor.enabled = false\n"
              "v4l2_monitor.enabled = false\n"
              "libcamera_monitor.enabled = false\n");
    WriteFile(folder / "bluetooth.lua.d/51-private.lua",
              "bluez_monitor.enabled = false\n"
              "bluez_monitor.properties[\"with-logind\"] = false\n");
    return;
  }
  WriteFile(folder / "wireplumber.conf.d/51-private.conf",
            "wireplumber.profiles = {\n"
            "  main = {\n"
            "    hardware.audio = disabled\n"
            "    hardware.bluetooth = disabled\n"
            "    hardware.video-capture = disabled\n"
            "    support.logind = disabled\n"
            "    monitor.bluez.seat-monitoring = disabled\n"
            "    support.reserve-device = disabled\n"
            "    monitor.alsa.reserve-device = disabled\n"
            "    support.portal-permissionstore = disabled\n"
            "    script.client.access-portal = disabled\n"
            "  }\n"
            "}\n");
}

}  // namespace

PulseServer::PulseServer(std::uint32_t rateHz, std::optional<TcpListener> tcp, Sink sink)
    : rateHz_(rateHz), tcp_(std::move(tcp)) {
  for (const char* name : {"home", "run"}) {
    std::filesystem::create_directory(folder_.path() / name);
  }
  // norewinds: without it the monitor loses or mixes the start of what a new stream plays.
  std::ofstream script(FolderPath("capture.pa"));
  script << "load-module module-null-sink sink_name=capture rate=" << rateHz
         << " format=s16le channels=2" << (sink == Sink::WITHOUT_REWINDS ? " norewinds=1" : "")
         << "\n";
  // The TCP listener first: once the socket answers, the server listens on both.
  if (tcp_) {
    script << "load-module module-native-protocol-tcp auth-anonymous=1 listen=" << tcp_->address
           << " port=" << tcp_->port << "\n";
  }
  script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << SocketPath()
         << "\n"
         << "set-default-sink capture\n";
  // Closed before the server starts, so that it reads the complete script, and before the check,
  // so that a failed flush is noticed.
  script.close();
  if (!script) {
    throw std::runtime_error("cannot write the server's script in " + folder_.path().string());
  }
  // The arguments that enter the listener's host come first and the server's command line follows
  // them. Without a listener the list starts empty and pulseaudio is the program itself.
  std::vector<std::string> arguments = tcp_ ? tcp_->runOnHost : std::vector<std::string>{};
  // Staying in the foreground keeps process_ the process that was started, so that it can be
  // watched and ended. The idle time of -1 stops the server from leaving while no client is
  // connected.
  arguments.insert(arguments.end(),
                   {"pulseaudio", "-n", "-F", FolderPath("capture.pa"), "--daemonize=no",
                    "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"});
  process_ = StartProgram(arguments,
                          {{"HOME", FolderPath("home")},
                           {"PULSE_RUNTIME_PATH", FolderPath("run")},
                           {"PULSE_STATE_PATH", FolderPath("run")}},
                          FolderPath("server.log"), FolderPath("server.log"));
  const std::string socketPath = SocketPath();
  if (!AwaitWhileAlive(process_, START_LIMIT, [&] { return Accepts(socketPath); })) {
    // The destructor does not run when the constructor throws, so the process is ended here. The
    // folder still exists at this point, and Log() can read from it.
    EndProcess(process_, STOP_LIMIT);
    throw std::runtime_error("the private PulseAudio server did not come up:\n" + Log());
  }
}

// The body runs before the members are destroyed, so the server is ended while its folder is still
// there.
PulseServer::~PulseServer() { EndProcess(process_, STOP_LIMIT); }

PipeWireServer::PipeWireServer(std::uint32_t rateHz, bool withSessionManager) : rateHz_(rateHz) {
  for (const char* name : {"home", "run", "config"}) {
    std::filesystem::create_directory(folder_.path() / name);
  }
  // A runtime folder is meant to be open to its owner alone, whatever the umask gave it.
  std::filesystem::permissions(folder_.path() / "run", std::filesystem::perms::owner_all);
  WritePrivateSessionManagerConfig(FolderPath("config"));
  const EnvironmentAdditions base = {{"HOME", FolderPath("home")},
                                     {"XDG_RUNTIME_DIR", FolderPath("run")},
                                     {"XDG_CONFIG_HOME", FolderPath("config")}};
  // dbus-daemon forks into the background and prints its address and its pid.
  ProgramRun bus{
      {"/usr/bin/dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
      base,
      "",
      folder_.path().string()};
  std::istringstream printed(RunProgram(bus).standardOutput);
  std::string address;
  printed >> address >> busPid_;
  // A missing pid leaves busPid_ at -1 and unreadable text sets it to 0; the test covers both.
  if (address.empty() || busPid_ <= 0) {
    throw std::runtime_error("dbus-daemon printed no address and pid");
  }
  EnvironmentAdditions environment = base;
  environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
  // Only the tools get PULSE_SERVER; the server processes run without this addition.
  EnvironmentAdditions toolEnvironment = environment;
  toolEnvironment.emplace_back("PULSE_SERVER", Address());
  const auto start = [&](const char* program) {
    // The order of processes_ must stay that of PIPEWIRE_PROGRAMS: AwaitStep names a dead process
    // by its index, and the pid accessors take the first and last entries.
    processes_.push_back(StartProgram({program}, environment,
                                      FolderPath(std::string(program) + ".log"),
                                      FolderPath(std::string(program) + ".log")));
  };
  // A tool's output, or nullopt when it failed.
  const auto run = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
    const ProgramResult result =
        RunProgram({std::move(arguments), toolEnvironment, "", folder_.path().string()});
    return result.exitStatus == 0 ? std::optional(result.standardOutput) : std::nullopt;
  };
  const std::string rate = std::to_string(rateHz);
  // Each step waits for what the next one needs, however slow the machine: pipewire's socket
  // for its clients, the pulse socket for pactl, the sink for the session manager, and the
  // session manager's choice of it as the default sink for the program under test.
  try {
    // One deadline for all steps together: a slow early step leaves less time for the later ones.
    const Clock::time_point giveUpAt = Clock::now() + PIPEWIRE_START_LIMIT;
    start(PIPEWIRE_PROGRAMS[0]);
    AwaitStep("pipewire's socket", giveUpAt, [&] { return Accepts(NativeSocketPath()); });
    // With a single process started, the constructor ends here. The session bus runs in this case
    // too, and Stop() ends it.
    if (!withSessionManager) {
      return;
    }
    start(PIPEWIRE_PROGRAMS[1]);
    start(PIPEWIRE_PROGRAMS[2]);
    AwaitStep("the pulse socket", giveUpAt, [&] { return Accepts(SocketPath()); });
    if (!run({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=capture",
              "rate=" + rate, "format=s16le", "channels=2"})) {
      throw std::runtime_error("pactl could not load the null sink \"capture\"");
    }
    if (!run({"/usr/bin/pw-metadata", "-n", "settings", "0", "clock.force-rate", rate})) {
      throw std::runtime_error("pw-metadata could not hold the graph at " + rate + " Hz");
    }
    // A failed pactl counts as an empty list and is tried again. The tabs around the name make it
    // match the whole column, so "capture2" is not taken for "capture".
    const auto sinkListed = [&] {
      return std::regex_search(run({"/usr/bin/pactl", "list", "short", "sinks"}).value_or(""),
                               std::regex(R"((^|\n)[0-9]+\tcapture\t)"));
    };
    AwaitStep("the sink \"capture\" in pactl list short sinks", giveUpAt, sinkListed);
    // pactl ends its answer with a newline, hence the one in the comparison. A failed run gives
    // nullopt, which equals no string.
    const auto sinkIsDefault = [&] {
      return run({"/usr/bin/pactl", "get-default-sink"}) == "capture\n";
    };
    AwaitStep("wireplumber's choice of \"capture\" as the default sink", giveUpAt, sinkIsDefault);
  } catch (const std::runtime_error& error) {
    // Read before stopping, so that the messages of the shutdown do not hide the cause.
    const std::string logs = Log();
    Stop();
    throw std::runtime_error(std::string(error.what()) + ":\n" + logs);
  }
}

void PipeWireServer::AwaitStep(const std::string& what, Clock::time_point giveUpAt,
                               const std::function<bool()>& ready) {
  // The condition is tested before the deadline, so each step gets at least one look even when
  // earlier steps used up the time.
  while (!ready()) {
    for (std::size_t i = 0; i < processes_.size(); ++i) {
      if (HasExited(processes_[i])) {
        throw std::runtime_error(
            "the private PipeWire did not come up: " + std::string(PIPEWIRE_PROGRAMS[i]) +
            " ended before " + what + " was there");
      }
    }
    if (Clock::now() >= giveUpAt) {
      throw std::runtime_error("the private PipeWire did not come up: no " + what + " after " +
                               std::to_string(PIPEWIRE_START_LIMIT.count()) + " s");
    }
    std::this_thread::sleep_for(TOOL_POLL_INTERVAL);
  }
}

PipeWireServer::~PipeWireServer() { Stop(); }

// Ends the processes in reverse order, clients before pipewire, and the bus they share last.
// Emptying the list and resetting busPid_ make a second call do nothing.
void PipeWireServer::Stop() {
  for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
    EndProcess(*process, STOP_LIMIT);
  }
  processes_.clear();
  if (busPid_ > 0) {
    kill(busPid_, SIGTERM);
    busPid_ = -1;
  }
}

std::string PipeWireServer::Log() const {
  std::string logs;
  for (const char* program : PIPEWIRE_PROGRAMS) {
    logs +=
        std::string("--- ") + program + "\n" + ReadText(FolderPath(std::string(program) + ".log"));
  }
  return logs;
}

std::string PulseServer::SocketPath() const { return FolderPath("run/native"); }

// Empty without a listener, else "tcp:" followed by the address, a colon and the port.
std::string PulseServer::TcpAddress() const {
  return tcp_ ? "tcp:" + tcp_->address + ":" + std::to_string(tcp_->port) : "";
}

std::string PulseServer::Log() const { return ReadText(FolderPath("server.log")); }

// The server's log is read here, before parec starts, so an error message shows the log as it was
// then.
MonitorCapture::MonitorCapture(const PulseServer& server)
    : MonitorCapture(server.Address(), server.RateHz(),
                     server.FolderPath("monitor-" + std::to_string(++capturesMade) + ".raw"),
                     server.Log()) {}

MonitorCapture::MonitorCapture(const PipeWireServer& server)
    : MonitorCapture(server.Address(), server.RateHz(),
                     server.FolderPath("monitor-" + std::to_string(++capturesMade) + ".raw"),
                     server.Log()) {}

MonitorCapture::MonitorCapture(const std::string& address, std::uint32_t rateHz, std::string path,
                               const std::string& serverLog)
    : path_(std::move(path)), rateHz_(rateHz) {
  const std::string rate = "--rate=" + std::to_string(rateHz_);
  // The device is the monitor of the sink named "capture". The samples go to path_ and parec's
  // messages to a separate log, which keeps text out of the recording.
  process_ =
      StartProgram({"parec", "--device=capture.monitor", "--format=s16le", rate, "--channels=2"},
                   {{"PULSE_SERVER", address}}, path_, path_ + ".log");
  if (!AwaitWhileAlive(process_, START_LIMIT, [&] { return SizeOf(path_) > 0; })) {
    EndProcess(process_, STOP_LIMIT);
    throw std::runtime_error("parec did not start recording the monitor:\n" +
                             ReadText(path_ + ".log") + serverLog);
  }
}

// This also runs after Stop(), so EndProcess has to accept a process it has already ended.
MonitorCapture::~MonitorCapture() { EndProcess(process_, STOP_LIMIT); }

std::string MonitorCapture::Stop(std::uint32_t settleMs) {
  // The target counts from the size at the time of the call. At 44100 Hz and 300 ms it is 44100 *
  // 4 * 300 / 1000 = 52920 more bytes. The cast widens the product, which in 32 bits would wrap at
  // 48000 Hz from 22370 ms on.
  const std::uintmax_t wanted =
      SizeOf(path_) + static_cast<std::uintmax_t>(rateHz_) * BYTES_PER_FRAME * settleMs / 1000;
  // The result is not used: if parec ends early or time runs out, the caller gets what was
  // recorded so far, which may be shorter than asked.
  AwaitWhileAlive(process_, std::chrono::milliseconds(settleMs) + START_LIMIT,
                  [&] { return SizeOf(path_) >= wanted; });
  // Ended before the file is read, so that it no longer grows during the read.
  EndProcess(process_, STOP_LIMIT);
  return ReadText(path_);
}

}  // namespace wavfeed::testing
