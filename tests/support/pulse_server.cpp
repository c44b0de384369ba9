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
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_run.h"

namespace wavfeed::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds START_LIMIT{10};
constexpr std::chrono::seconds STOP_LIMIT{5};
constexpr std::chrono::milliseconds POLL_INTERVAL{10};
constexpr std::uint32_t BYTES_PER_FRAME = 4;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

std::atomic<int> capturesMade{0};

// Waits for ready() while the process lives, up to limit; false when it died or time ran out.
bool AwaitWhileAlive(StartedProcess& process, std::chrono::milliseconds limit,
                     const std::function<bool()>& ready) {
  const Clock::time_point giveUpAt = Clock::now() + limit;
  while (Clock::now() < giveUpAt) {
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

bool Accepts(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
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

}  // namespace

PulseServer::PulseServer(std::uint32_t rateHz, std::optional<TcpListener> tcp)
    : rateHz_(rateHz), tcp_(std::move(tcp)) {
  for (const char* name : {"home", "run"}) {
    std::filesystem::create_directory(folder_.path() / name);
  }
  // norewinds: without it the monitor loses or mixes the start of what a new stream plays.
  std::ofstream script(FolderPath("capture.pa"));
  script << "load-module module-null-sink sink_name=capture rate=" << rateHz
         << " format=s16le channels=2 norewinds=1\n";
  // The TCP listener first: once the socket answers, the server listens on both.
  if (tcp_) {
    script << "load-module module-native-protocol-tcp auth-anonymous=1 listen=" << tcp_->address
           << " port=" << tcp_->port << "\n";
  }
  script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << SocketPath()
         << "\n"
         << "set-default-sink capture\n";
  script.close();
  if (!script) {
    throw std::runtime_error("cannot write the server's script in " + folder_.path().string());
  }
  std::vector<std::string> arguments = tcp_ ? tcp_->runOnHost : std::vector<std::string>{};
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
    EndProcess(process_, STOP_LIMIT);
    throw std::runtime_error("the private PulseAudio server did not come up:\n" + Log());
  }
}

PulseServer::~PulseServer() { EndProcess(process_, STOP_LIMIT); }

PipeWireServer::PipeWireServer(std::uint32_t rateHz) : rateHz_(rateHz) {
  std::filesystem::create_directory(folder_.path() / "home");
  std::filesystem::create_directory(folder_.path() / "run");
  std::filesystem::permissions(folder_.path() / "run", std::filesystem::perms::owner_all);
  const std::vector<std::pair<std::string, std::string>> base = {
      {"HOME", FolderPath("home")}, {"XDG_RUNTIME_DIR", FolderPath("run")}};
  // dbus-daemon forks into the background and prints its address and its pid.
  ProgramRun bus{
      {"/usr/bin/dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
      base,
      "",
      folder_.path().string()};
  std::istringstream printed(RunProgram(bus).standardOutput);
  std::string address;
  printed >> address >> busPid_;
  if (address.empty() || busPid_ <= 0) {
    throw std::runtime_error("dbus-daemon printed no address and pid");
  }
  auto environment = base;
  environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
  for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
    processes_.push_back(StartProgram({program}, environment,
                                      FolderPath(std::string(program) + ".log"),
                                      FolderPath(std::string(program) + ".log")));
  }
  const std::string socketPath = SocketPath();
  auto run = [&](std::vector<std::string> arguments) {
    ProgramRun tool{std::move(arguments), environment, "", folder_.path().string()};
    tool.environment.emplace_back("PULSE_SERVER", Address());
    const ProgramResult result = RunProgram(tool);
    if (result.exitStatus != 0) {
      throw std::runtime_error(tool.arguments[0] + " failed: " + result.standardError);
    }
  };
  try {
    if (!AwaitWhileAlive(processes_.back(), START_LIMIT, [&] { return Accepts(socketPath); })) {
      throw std::runtime_error("the private PipeWire did not come up");
    }
    const std::string rate = std::to_string(rateHz);
    run({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=capture", "rate=" + rate,
         "format=s16le", "channels=2"});
    run({"/usr/bin/pactl", "set-default-sink", "capture"});
    run({"/usr/bin/pw-metadata", "-n", "settings", "0", "clock.force-rate", rate});
  } catch (const std::runtime_error& error) {
    const std::string logs = Log();
    Stop();
    throw std::runtime_error(std::string(error.what()) + ":\n" + logs);
  }
}

PipeWireServer::~PipeWireServer() { Stop(); }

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
  for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
    logs +=
        std::string("--- ") + program + "\n" + ReadText(FolderPath(std::string(program) + ".log"));
  }
  return logs;
}

std::string PulseServer::SocketPath() const { return FolderPath("run/native"); }

std::string PulseServer::TcpAddress() const {
  return tcp_ ? "tcp:" + tcp_->address + ":" + std::to_string(tcp_->port) : "";
}

std::string PulseServer::Log() const { return ReadText(FolderPath("server.log")); }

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
  process_ =
      StartProgram({"parec", "--device=capture.monitor", "--format=s16le", rate, "--channels=2"},
                   {{"PULSE_SERVER", address}}, path_, path_ + ".log");
  if (!AwaitWhileAlive(process_, START_LIMIT, [&] { return SizeOf(path_) > 0; })) {
    EndProcess(process_, STOP_LIMIT);
    throw std::runtime_error("parec did not start recording the monitor:\n" +
                             ReadText(path_ + ".log") + serverLog);
  }
}

MonitorCapture::~MonitorCapture() { EndProcess(process_, STOP_LIMIT); }

std::string MonitorCapture::Stop(std::uint32_t settleMs) {
  const std::uintmax_t wanted =
      SizeOf(path_) + static_cast<std::uintmax_t>(rateHz_) * BYTES_PER_FRAME * settleMs / 1000;
  AwaitWhileAlive(process_, std::chrono::milliseconds(settleMs) + START_LIMIT,
                  [&] { return SizeOf(path_) >= wanted; });
  EndProcess(process_, STOP_LIMIT);
  return ReadText(path_);
}

}  // namespace wavfeed::testing
