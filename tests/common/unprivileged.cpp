#include "common/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace talvoren::testing {

namespace {
constexpr uid_t NOBODY = 65534;
}

bool running_as_root() { return ::geteuid() == 0; }

int run_as_unprivileged_user(const std::function<int()>& job) {
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    // Supplementary groups first: root's would survive setgid/setuid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0 ||
        ::geteuid() != NOBODY || ::setuid(0) == 0) {
      ::_exit(UNPRIVILEGED_SETUP_FAILED);
    }
    int code = UNPRIVILEGED_SETUP_FAILED;
    try {
      code = job();
    } catch (...) {
    }
    // _exit: the child must not run the parent's atexit handlers or flush its streams.
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return UNPRIVILEGED_SETUP_FAILED;
  }
  return WEXITSTATUS(status);
}

}  // namespace talvoren::testing
