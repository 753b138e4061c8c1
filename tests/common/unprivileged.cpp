/*
 * Runs test code as the unprivileged user in a forked child and reports that child's exit code. It
 * can also rerun the current test from a copy that user can reach when the test program itself is
 * not reachable.
 */
#include "common/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/process.hpp"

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
  // The child also checks that the drop cannot be undone: if setuid(0) still succeeds, it exits
  // with the failure code.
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
  // A child killed by a signal, or a failed wait, is reported with the same setup-failure code.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return UNPRIVILEGED_SETUP_FAILED;
  }
  return WEXITSTATUS(status);
}

bool ran_again_from_reachable_copy(const std::filesystem::path& folder) {
  const auto own = platform::current_executable_path();
  // The dropped child probes whether the executable's path exists for it, and exit 0 means
  // reachable so nothing is done; an unknown own path also answers false.
  if (!own || run_as_unprivileged_user([&] { return ::access(own->c_str(), F_OK) == 0 ? 0 : 1; }) == 0) {
    return false;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path copy = folder / own->filename();
  std::error_code error;
  std::filesystem::copy_file(*own, copy, std::filesystem::copy_options::overwrite_existing, error);
  std::filesystem::permissions(copy, std::filesystem::perms(0755), error);
  platform::ProcessSpec spec;
  spec.program = copy;
  // The filter names exactly the running test, so the copy runs only that test.
  spec.arguments = {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  spec.input = platform::ProcessSpec::Input::inherit;
  spec.output = platform::ProcessSpec::Output::inherit;
  const auto ended = platform::run_process(spec);
  // The copy is removed before the result is checked, and removal errors are collected in error
  // and ignored.
  std::filesystem::remove(copy, error);
  EXPECT_TRUE(ended && ended->exit_code == 0) << "the run from the copy " << copy << " failed";
  return true;
}

}  // namespace talvoren::testing
