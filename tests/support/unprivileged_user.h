#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/temp_dir.h"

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

// A copy of a program in a fresh folder that every user may enter, for the unprivileged user to
// run: the folders around a checkout may bar that user (one under /root, mode 700, on every
// Debian), and their permissions stay as they are.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program) {
    namespace fs = std::filesystem;
    fs::permissions(folder_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    path_ = folder_ / fs::path(program).filename().string();
    fs::copy_file(program, path_);
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }

  const std::string& Path() const { return path_; }

 private:
  TempDir folder_;
  std::string path_;
};

}  // namespace wavfeed::testing
