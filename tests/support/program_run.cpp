#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/unprivileged_user.h"

namespace wavfeed::testing {
namespace {

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

Pipe MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  return {ends[0], ends[1]};
}

[[noreturn]] void ExecChild(const ProgramRun& run, const Pipe& in, const Pipe& out,
                            const Pipe& err) {
  dup2(in.readEnd, STDIN_FILENO);
  dup2(out.writeEnd, STDOUT_FILENO);
  dup2(err.writeEnd, STDERR_FILENO);
  if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) {
    _exit(126);
  }
  for (const auto& [name, value] : run.environment) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  if (run.unprivileged && !DropToUnprivilegedUser()) {
    _exit(125);
  }
  const rlimit processes{run.processLimit, run.processLimit};
  if (run.processLimit != 0 && setrlimit(RLIMIT_NPROC, &processes) != 0) {
    _exit(125);
  }
  std::vector<char*> argv;
  for (const std::string& argument : run.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  const Pipe in = MakePipe();
  const Pipe out = MakePipe();
  const Pipe err = MakePipe();
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    ExecChild(run, in, out, err);
  }
  close(in.readEnd);
  close(out.writeEnd);
  close(err.writeEnd);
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
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + run.timeLimit;
  std::optional<Clock::time_point> signalAt;  // when the signal is due, once its text has come
  std::optional<Clock::time_point> signalSent;

  while (outputFds[0] >= 0 || outputFds[1] >= 0) {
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
    if (poll(fds, 3, static_cast<int>(std::max<long long>(left.count(), 0) + 1)) < 0 &&
        errno != EINTR) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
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

}  // namespace wavfeed::testing
