/*
 * Starts other programs through fork and exec, in two ways that share one child setup. PlanFor
 * lays out a ChildPlan in the parent, Start forks, and BecomeChild applies the plan in the child
 * and replaces it with the program. RunProgram then feeds and drains three pipes in a poll loop
 * and waits for the child, while StartProgram sends output to files and returns at once. A process
 * started that way stays with the caller, who checks it with HasExited and ends it with
 * EndProcess; both keep its reaped flag current.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "support/unprivileged_user.h"

namespace wavfeed::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds POLL_INTERVAL{10};

// What the child does between fork and exec, every piece of it made before the fork.
struct ChildPlan {
  std::string program;  // the file run, when not the one arguments[0] names
  std::vector<std::string> argumentTexts;
  std::vector<std::string> environmentTexts;
  // These point into the strings of argumentTexts, and envp into environmentTexts. Moving a plan
  // keeps them valid because the vectors hand over their storage; a copied plan would still point
  // into the original's strings.
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string workingDirectory;
  std::optional<UserIds> user;
  unsigned processLimit = 0;
  std::optional<std::uint64_t> fileSizeLimitBytes;
  int standardStreams[3] = {-1, -1, -1};
  bool endWithParent = false;
  // Taken while the plan is built, before the fork, so the child can compare it with getppid().
  pid_t parent = getpid();
};

// An addition made twice takes its later value, as setenv in turn would.
std::vector<std::string> EnvironmentWith(const EnvironmentAdditions& additions,
                                         const std::vector<std::string>& removed) {
  std::vector<std::string> settings;
  for (auto addition = additions.begin(); addition != additions.end(); ++addition) {
    // With A=1 and then A=2 in the additions, the first is skipped because a later A exists, and
    // only A=2 is pushed.
    const bool setAgain = std::any_of(addition + 1, additions.end(), [&](const auto& later) {
      return later.first == addition->first;
    });
    if (!setAgain) {
      settings.push_back(addition->first + "=" + addition->second);
    }
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    const std::string name = setting.substr(0, setting.find('='));
    const bool added = std::any_of(additions.begin(), additions.end(),
                                   [&](const auto& addition) { return addition.first == name; });
    // Removals are checked against inherited entries only, so a name both added and removed keeps
    // its added value.
    if (!added && std::find(removed.begin(), removed.end(), name) == removed.end()) {
      settings.push_back(setting);
    }
  }
  return settings;
}

ChildPlan PlanFor(const std::vector<std::string>& arguments, const EnvironmentAdditions& additions,
                  const std::vector<std::string>& removed) {
  ChildPlan plan;
  plan.argumentTexts = arguments;
  plan.environmentTexts = EnvironmentWith(additions, removed);
  for (std::string& argument : plan.argumentTexts) {
    plan.argv.push_back(argument.data());
  }
  plan.argv.push_back(nullptr);
  for (std::string& setting : plan.environmentTexts) {
    plan.envp.push_back(setting.data());
  }
  plan.envp.push_back(nullptr);
  return plan;
}

// Failures can be told only through the exit status: 126 for a lost parent or an unusable working
// directory, 125 for the user or a limit, 127 when the program cannot be executed.
[[noreturn]] void BecomeChild(const ChildPlan& plan) {
  if (plan.endWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died between the fork and prctl, in which case no signal would ever
    // come; the changed parent pid reveals that.
    if (getppid() != plan.parent) {
      _exit(126);
    }
  }
  for (int stream = 0; stream < 3; ++stream) {
    // The descriptors in the plan are close-on-exec, but a copy made by dup2 is not, so the
    // program keeps its streams and loses the originals.
    dup2(plan.standardStreams[stream], stream);
  }
  if (!plan.workingDirectory.empty() && chdir(plan.workingDirectory.c_str()) != 0) {
    _exit(126);
  }
  if (plan.user && !BecomeUser(*plan.user)) {
    _exit(125);
  }
  const rlimit processes{plan.processLimit, plan.processLimit};
  if (plan.processLimit != 0 && setrlimit(RLIMIT_NPROC, &processes) != 0) {
    _exit(125);
  }
  if (plan.fileSizeLimitBytes) {
    const rlimit fileBytes{*plan.fileSizeLimitBytes, *plan.fileSizeLimitBytes};
    struct sigaction ignored = {};
    // An ignored signal stays ignored across exec, whereas a handler function would be reset.
    ignored.sa_handler = SIG_IGN;
    if (setrlimit(RLIMIT_FSIZE, &fileBytes) != 0 || sigaction(SIGXFSZ, &ignored, nullptr) != 0) {
      _exit(125);
    }
  }
  // The PATH searched is this process's own, not one set in plan.envp. The program still sees
  // arguments[0] as its name when another file is run.
  execvpe(plan.program.empty() ? plan.argv[0] : plan.program.c_str(), plan.argv.data(),
          plan.envp.data());
  _exit(127);
}

pid_t Start(const ChildPlan& plan) {
  const pid_t child = fork();
  if (child == 0) {
    BecomeChild(plan);
  }
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  return child;
}

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

Pipe MakePipe() {
  int ends[2];
  // Close-on-exec is set as the pipe is made, so a program started by another thread cannot keep a
  // write end open and delay the end of output.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  return {ends[0], ends[1]};
}

int OpenOrThrow(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + path);
  }
  return fd;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  ChildPlan plan = PlanFor(run.arguments, run.environment, run.removedEnvironment);
  plan.workingDirectory = run.workingDirectory;
  plan.processLimit = run.processLimit;
  plan.fileSizeLimitBytes = run.fileSizeLimitBytes;
  // Declared at function level so that it lives until the child has been waited for.
  std::optional<ReachableCopy> copy;
  if (run.unprivileged) {
    plan.user = UnprivilegedUserIds();
    if (plan.user && run.arguments[0].find('/') != std::string::npos) {
      copy.emplace(run.arguments[0]);
      plan.program = copy->Path();
    }
  }
  const Pipe in = MakePipe();
  const Pipe out = MakePipe();
  const Pipe err = MakePipe();
  plan.standardStreams[0] = in.readEnd;
  plan.standardStreams[1] = out.writeEnd;
  plan.standardStreams[2] = err.writeEnd;
  const pid_t child = Start(plan);
  // The parent must drop the child's ends: while it held a write end itself, reading would never
  // reach end of file.
  close(in.readEnd);
  close(out.writeEnd);
  close(err.writeEnd);
  // A blocking write of a large input could stall here while the child stalls on its own full
  // output pipe.
  fcntl(in.writeEnd, F_SETFL, O_NONBLOCK);

  ProgramResult result;
  std::size_t inputWritten = 0;
  int inputFd = in.writeEnd;
  if (run.standardInput.empty()) {
    close(inputFd);
    inputFd = -1;
  }
  int outputFds[2] = {out.readEnd, err.readEnd};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  const auto deadline = Clock::now() + run.timeLimit;
  std::optional<Clock::time_point> signalAt;  // when the signal is due, once its text has come
  std::optional<Clock::time_point> signalSent;

  // The end of both outputs ends the loop, not the child's exit, so a descendant that holds a pipe
  // open keeps it going up to the deadline.
  while (outputFds[0] >= 0 || outputFds[1] >= 0) {
    // The whole output so far is searched, so a text split between two reads is still found.
    if (run.signalOnOutput && !signalAt &&
        result.standardOutput.find(run.signalOnOutput->text) != std::string::npos) {
      signalAt = Clock::now() + run.signalOnOutput->delay;
    }
    if (signalAt && !signalSent && Clock::now() >= *signalAt) {
      kill(child, run.signalOnOutput->signalNumber);
      signalSent = Clock::now();
    }
    pollfd fds[3] = {{outputFds[0], POLLIN, 0}, {outputFds[1], POLLIN, 0}, {inputFd, POLLOUT, 0}};
    const auto wakeAt = signalAt && !signalSent ? std::min(deadline, *signalAt) : deadline;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
    if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      result.timedOut = true;
      break;
    }
    // The cast drops fractions, so one millisecond is added: 250.7 ms left becomes a wait of 251,
    // and 0.4 ms becomes 1 rather than a busy loop. An interrupted poll leaves revents at 0 and
    // the loop goes round again.
    if (poll(fds, 3, static_cast<int>(std::max<long long>(left.count(), 0) + 1)) < 0 &&
        errno != EINTR) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is answered by reading too, since bytes may remain in the pipe; only a count of
      // 0 or a real error closes it. A closed entry is -1, which poll ignores.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char bytes[65536];
        const ssize_t count = read(fds[i].fd, bytes, sizeof bytes);
        if (count > 0) {
          sinks[i]->append(bytes, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
          close(fds[i].fd);
          outputFds[i] = -1;
        }
      }
    }
    if (inputFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t count = write(inputFd, run.standardInput.data() + inputWritten,
                                  run.standardInput.size() - inputWritten);
      if (count > 0) {
        inputWritten += static_cast<std::size_t>(count);
      }
      // Any other error counts the input as fully written, so that the pipe is closed below and no
      // longer polled.
      if (count < 0 && errno != EAGAIN && errno != EINTR) {
        inputWritten = run.standardInput.size();
      }
      if (inputWritten == run.standardInput.size()) {
        close(inputFd);
        inputFd = -1;
      }
    }
  }
  for (int fd : {outputFds[0], outputFds[1], inputFd}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  int status = 0;
  // Also reaps a child killed at the deadline; its output up to then is kept.
  waitpid(child, &status, 0);
  if (signalSent) {
    result.signalToEnd =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *signalSent);
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.terminatingSignal = WTERMSIG(status);
  }
  return result;
}

StartedProcess StartProgram(const std::vector<std::string>& arguments,
                            const EnvironmentAdditions& environment, const std::string& outputPath,
                            const std::string& errorPath) {
  ChildPlan plan = PlanFor(arguments, environment, {});
  // A test that crashes must not leave its server or its recorder running.
  plan.endWithParent = true;
  const int input = OpenOrThrow("/dev/null", O_RDONLY);
  const int output = OpenOrThrow(outputPath, O_WRONLY | O_CREAT | O_TRUNC);
  // One path for both streams needs a duplicate, which shares the file offset. Two separate opens
  // would each write from the start and overwrite one another.
  const int error = errorPath == outputPath ? fcntl(output, F_DUPFD_CLOEXEC, 0)
                                            : OpenOrThrow(errorPath, O_WRONLY | O_CREAT | O_TRUNC);
  plan.standardStreams[0] = input;
  plan.standardStreams[1] = output;
  plan.standardStreams[2] = error;
  pid_t child = -1;
  try {
    child = Start(plan);
  } catch (...) {
    close(input);
    close(output);
    close(error);
    throw;
  }
  close(input);
  close(output);
  close(error);
  return {child, false};
}

bool HasExited(StartedProcess& process) {
  // WNOHANG gives 0 while the process runs. The flag stops a second wait on a pid that has already
  // been given up.
  if (!process.reaped && waitpid(process.pid, nullptr, WNOHANG) == process.pid) {
    process.reaped = true;
  }
  return process.reaped;
}

void EndProcess(StartedProcess& process, std::chrono::milliseconds limit) {
  // A pid of 0 or -1 would make kill signal a whole group or every process it may reach.
  if (process.pid <= 0 || HasExited(process)) {
    return;
  }
  kill(process.pid, SIGTERM);
  const Clock::time_point giveUpAt = Clock::now() + limit;
  while (Clock::now() < giveUpAt) {
    if (HasExited(process)) {
      return;
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  kill(process.pid, SIGKILL);
  // This wait has no limit, as SIGKILL cannot be caught or ignored.
  waitpid(process.pid, nullptr, 0);
  process.reaped = true;
}

}  // namespace wavfeed::testing
