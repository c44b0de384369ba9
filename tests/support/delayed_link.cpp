#include "support/delayed_link.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace wavfeed::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* IP = "/usr/sbin/ip";
constexpr const char* NSENTER = "/usr/bin/nsenter";
// Where ip netns add keeps each namespace it names.
constexpr const char* NAMESPACE_FOLDER = "/run/netns/";
constexpr const char* TAP = "wf0";  // one in each namespace: the names never meet
constexpr const char* PREFIX_LENGTH = "/30";
constexpr std::chrono::seconds START_LIMIT{5};
constexpr std::chrono::seconds STOP_LIMIT{2};
constexpr std::chrono::milliseconds POLL_INTERVAL{10};
// ip itself cannot be run: a missing dependency, not a machine without namespaces.
constexpr int NOT_RUN = 127;

// Numbers the links of this process, so that two alive at once get different namespace names; the
// pid in the name keeps processes apart.
std::atomic<int> linksMade{0};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramResult Run(std::vector<std::string> arguments) {
  ProgramRun run{std::move(arguments), {}, "", "/"};
  run.timeLimit = std::chrono::milliseconds(30000);
  return RunProgram(run);
}

// Runs a command that must succeed; throws with its error text otherwise.
void Must(std::vector<std::string> arguments) {
  const ProgramResult result = Run(arguments);
  if (result.exitStatus != 0) {
    std::string command;
    for (const std::string& argument : arguments) {
      command += argument + " ";
    }
    throw std::runtime_error(command + "failed: " + result.standardError);
  }
}

// Signal 0 sends nothing and only checks the pid; EPERM means the process exists but belongs to
// another user.
bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::optional<std::string> DelayedLink::WhyNamespacesCannotBeMade() {
  if (geteuid() != 0) {
    return "making network namespaces (ip netns add) needs root, and this runs as uid " +
           std::to_string(geteuid());
  }
  const std::string probe = "wavfeed-probe-" + std::to_string(getpid());
  const ProgramResult made = Run({IP, "netns", "add", probe});
  if (made.exitStatus == NOT_RUN) {
    throw std::runtime_error(std::string(IP) + " cannot be run: " + made.standardError);
  }
  if (made.exitStatus != 0) {
    return "ip netns add refused a network namespace: " + made.standardError;
  }
  const ProgramResult entered = Run(OnHost(probe, {IP, "link", "set", "lo", "up"}));
  Run({IP, "netns", "delete", probe});
  if (entered.exitStatus == NOT_RUN) {
    throw std::runtime_error(std::string(NSENTER) + " cannot be run: " + entered.standardError);
  }
  if (entered.exitStatus != 0) {
    return "a network namespace made cannot be entered (nsenter --net): " + entered.standardError;
  }
  return std::nullopt;
}

// nsenter enters the network namespace alone. ip netns exec (and ip -n) would also make a mount
// namespace whose / is a slave of this one's, which fails (EINVAL) where / is not a mount point,
// as in a bare chroot; nothing here needs the namespace's own /sys that it mounts.
std::vector<std::string> DelayedLink::OnHost(const std::string& host,
                                             std::vector<std::string> program) {
  program.insert(program.begin(), {NSENTER, std::string("--net=") + NAMESPACE_FOLDER + host, "--"});
  return program;
}

DelayedLink::DelayedLink(std::chrono::milliseconds delay, std::chrono::milliseconds jitter) {
  const std::string name =
      "wavfeed-" + std::to_string(getpid()) + "-" + std::to_string(++linksMade);
  serverHost_ = name + "-server";
  clientHost_ = name + "-client";
  try {
    for (const std::string& host : {serverHost_, clientHost_}) {
      Must({IP, "netns", "add", host});
      hostsMade_.push_back(host);
      Must(OnHost(host, {IP, "link", "set", "lo", "up"}));
    }
    // The switch makes the server's tap; the filter joins the switch to the client's tap and
    // delays what crosses, both ways.
    const std::string switchFolder = folder_ / "switch";
    StartDaemon(serverHost_, {"vde_switch", "--hub", "--tap", TAP, "--sock", switchFolder},
                "switch");
    const std::string delaying =
        std::to_string(delay.count()) + "+" + std::to_string(jitter.count());
    StartDaemon(clientHost_, {"wirefilter", "-v", switchFolder + ":tap://" + TAP, "-d", delaying},
                "filter");
    const std::pair<const std::string&, const char*> ends[] = {{serverHost_, SERVER_ADDRESS},
                                                               {clientHost_, CLIENT_ADDRESS}};
    for (const auto& [host, address] : ends) {
      Must(OnHost(host, {IP, "address", "add", std::string(address) + PREFIX_LENGTH, "dev", TAP}));
      Must(OnHost(host, {IP, "link", "set", TAP, "up"}));
    }
  } catch (...) {
    Stop();
    throw;
  }
}

DelayedLink::~DelayedLink() { Stop(); }

// Both detach by themselves once their sockets and tap devices are made, and say their pids in
// a file.
void DelayedLink::StartDaemon(const std::string& host, std::vector<std::string> program,
                              const std::string& name) {
  const std::string pidFile = folder_ / (name + ".pid");
  const std::string log = folder_ / (name + ".log");
  program.insert(program.end(), {"--daemon", "--pidfile", pidFile});
  StartedProcess starter = StartProgram(OnHost(host, std::move(program)), {}, log, log);
  const Clock::time_point giveUpAt = Clock::now() + START_LIMIT;
  pid_t pid = 0;
  while (Clock::now() < giveUpAt) {
    // A pid file that is missing or still empty leaves pid at 0 and the loop goes on. HasExited
    // also reaps the starter, so only the detached daemon is left to end.
    std::istringstream(ReadText(pidFile)) >> pid;
    if (pid > 0 && HasExited(starter)) {
      daemonPids_.push_back(pid);
      return;
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  EndProcess(starter, STOP_LIMIT);
  throw std::runtime_error(name + " did not start:\n" + ReadText(log));
}

void DelayedLink::Stop() {
  // Each daemon gets SIGTERM before any is waited for, so they end side by side within one
  // STOP_LIMIT that they share; one still alive after that is killed.
  for (pid_t pid : daemonPids_) {
    kill(pid, SIGTERM);
  }
  const Clock::time_point giveUpAt = Clock::now() + STOP_LIMIT;
  for (pid_t pid : daemonPids_) {
    while (Alive(pid) && Clock::now() < giveUpAt) {
      std::this_thread::sleep_for(POLL_INTERVAL);
    }
    if (Alive(pid)) {
      kill(pid, SIGKILL);
    }
  }
  daemonPids_.clear();
  for (const std::string& host : hostsMade_) {
    Run({IP, "netns", "delete", host});
  }
  hostsMade_.clear();
}

DelayedLink::RoundTrips DelayedLink::Ping(int count) const {
  // Pings leave 0.2 s apart and Run stops at 30 s, so count must stay below about 150: 149 gaps
  // alone take 29.8 s.
  const ProgramResult pinged = Run(OnHost(
      clientHost_, {"ping", "-q", "-c", std::to_string(count), "-i", "0.2", SERVER_ADDRESS}));
  // "rtt min/avg/max/mdev = 72.532/94.723/152.535/29.230 ms"
  std::smatch match;
  // From the example line this captures 72.532, 94.723 and 152.535; the fourth figure is left out.
  const std::regex summary(R"(= ([0-9.]+)/([0-9.]+)/([0-9.]+)/)");
  if (pinged.exitStatus != 0 || !std::regex_search(pinged.standardOutput, match, summary)) {
    throw std::runtime_error("ping across the link failed:\n" + pinged.standardOutput +
                             pinged.standardError);
  }
  return {std::stod(match[1]), std::stod(match[2]), std::stod(match[3])};
}

}  // namespace wavfeed::testing
