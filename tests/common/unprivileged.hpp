#pragma once

#include <filesystem>
#include <functional>

namespace talvoren::testing {

// Whether the tests run as root, for whom every folder is writable.
bool running_as_root();

// Runs `job` in a forked child that has dropped to the user "nobody" (uid and gid 65534) and
// returns the child's exit code. Needs root. A child that cannot drop its rights, or whose job
// throws, exits with UNPRIVILEGED_SETUP_FAILED.
int run_as_unprivileged_user(const std::function<int()>& job);

inline constexpr int UNPRIVILEGED_SETUP_FAILED = 125;

// For a test that hands this test program to an elevated copy as the launcher's own executable:
// when the user "nobody" cannot reach the program (a build tree below a private home folder such
// as /root), runs the current test once more, alone, from a copy in `folder` (which nobody must be
// able to reach), records a failure there as this test's, and answers true: the test has run.
// Answers false, doing nothing, when the program is reachable. Needs root.
bool ran_again_from_reachable_copy(const std::filesystem::path& folder);

}  // namespace talvoren::testing
