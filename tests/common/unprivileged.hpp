#pragma once

#include <functional>

namespace talvoren::testing {

// Whether the tests run as root, for whom every folder is writable.
bool running_as_root();

// Runs `job` in a forked child that has dropped to the user "nobody" (uid and gid 65534) and
// returns the child's exit code. Needs root. A child that cannot drop its rights, or whose job
// throws, exits with UNPRIVILEGED_SETUP_FAILED.
int run_as_unprivileged_user(const std::function<int()>& job);

inline constexpr int UNPRIVILEGED_SETUP_FAILED = 125;

}  // namespace talvoren::testing
