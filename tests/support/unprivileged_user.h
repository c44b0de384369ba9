#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace wavfeed::testing {

// Permission tests mean nothing to root, who reads every file, and CI runs the tests as root:
// these helpers give root up for the unprivileged user "nobody" first, so that the tests run
// there too. Without root they change nothing.

// In a child process only (it cannot be undone): false when root could not be given up.
inline bool DropToUnprivilegedUser() {
  if (geteuid() != 0) {
    return true;
  }
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
         setuid(nobody->pw_uid) == 0;
}

// body's result, computed by an unprivileged user: in a child process when this one is root,
// else here. 125 when root could not be given up.
inline int AsUnprivilegedUser(const std::function<int()>& body) {
  if (geteuid() != 0) {
    return body();
  }
  const pid_t child = fork();
  if (child == 0) {
    _exit(DropToUnprivilegedUser() ? body() : 125);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace wavfeed::testing
