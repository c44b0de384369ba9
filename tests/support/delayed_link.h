#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace wavfeed::testing {

// Two hosts of this test alone, each a network namespace of its own, joined by one link that
// delays every frame each way by a time and a jitter around it: a virtual switch on a tap
// device of the server's host, and the delaying filter between that switch and a tap device of
// the client's host (vde_switch and wirefilter; this kernel has no netem). The addresses are
// private ones that exist only inside the two namespaces, so nothing leaves the machine.
//
// The constructor returns once both ends are up and throws std::runtime_error when a piece
// cannot be made. The destructor ends the switch and the filter by their pids and removes both
// namespaces, on every way out.
class DelayedLink {
 public:
  static constexpr const char* SERVER_ADDRESS = "10.213.0.1";
  static constexpr const char* CLIENT_ADDRESS = "10.213.0.2";

  // Why no network namespace can be made here (not root, or the kernel refuses one), or nullopt
  // when one can.
  static std::optional<std::string> WhyNamespacesCannotBeMade();

  DelayedLink(std::chrono::milliseconds delay, std::chrono::milliseconds jitter);
  ~DelayedLink();
  DelayedLink(const DelayedLink&) = delete;
  DelayedLink& operator=(const DelayedLink&) = delete;

  const std::string& ServerHost() const { return serverHost_; }
  const std::string& ClientHost() const { return clientHost_; }

  // The arguments that run a program on a host: nsenter into the host's network namespace, which
  // becomes the program.
  static std::vector<std::string> OnHost(const std::string& host, std::vector<std::string> program);

  // The round trips of count pings from the client's host to the server's, in milliseconds.
  struct RoundTrips {
    double minimumMs = 0;
    double averageMs = 0;
    double maximumMs = 0;
  };
  RoundTrips Ping(int count) const;

 private:
  void Stop();
  void StartDaemon(const std::string& host, std::vector<std::string> program,
                   const std::string& name);

  TempDir folder_;
  std::string serverHost_;
  std::string clientHost_;
  std::vector<std::string> hostsMade_;
  std::vector<pid_t> daemonPids_;  // they detach: ended by their pids, not reaped
};

}  // namespace wavfeed::testing
