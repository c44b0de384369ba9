#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace wavfeed::testing {

// Permission tests mean nothing to root, who reads every file, and CI runs the tests as root:
// these helpers give root up for the unprivileged user "nobody" first, so that the tests run
// there too. Without root they change nothing.

struct UserIds {
  uid_t uid;
  gid_t gid;
};

// The user a root process gives up its rights for; nullopt when this process is not root (it
// has none to give up) or there is no such user. Looked up before any fork.
inline std::optional<UserIds> UnprivilegedUserIds() {
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (nobody == nullptr) {
    return std::nullopt;
  }
  return UserIds{nobody->pw_uid, nobody->pw_gid};
}

// In a child process only, between fork and exec (it cannot be undone, and makes only calls
// that are safe there): false when the rights could not be given up.
inline bool BecomeUser(const UserIds& user) {
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

// body's result, computed by an unprivileged user: in a child process when this one is root,
// else here. 125 when root could not be given up.
inline int AsUnprivilegedUser(const std::function<int()>& body) {
  const std::optional<UserIds> user = UnprivilegedUserIds();
  if (!user) {
    return body();
  }
  const pid_t child = fork();
  if (child == 0) {
    _exit(BecomeUser(*user) ? body() : 125);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace wavfeed::testing
