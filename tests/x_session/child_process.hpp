#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoren::testing {

using ExtraEnvironment = std::vector<std::pair<std::string, std::string>>;

// Forks and runs `command` (found on PATH) with the extra environment; `child_setup` runs in the
// child first. Answers the child's process id; the caller waits for it.
int spawn(std::vector<std::string> command, const ExtraEnvironment& environment,
          const std::function<void()>& child_setup = {});

// A program started by a test; killed when it goes away unless it has ended.
class Child {
 public:
  // `standard_error`: a file that receives what the child writes there (empty: inherited).
  Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const ExtraEnvironment& environment = {}, const std::filesystem::path& standard_error = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit code once it ended within `limit` (128 + N for a signal), none otherwise.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  bool running();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// The processes whose parent is `parent` and whose command name (as /proc/PID/comm gives it, at
// most 15 bytes) is `name`.
std::vector<int> children_named(int parent, std::string_view name);

// The command name of WebKit's web process, which shows a window's page.
inline constexpr std::string_view WEB_PROCESS = "WebKitWebProces";

// Runs a program to its end and returns its standard output.
std::string run_and_read(const std::vector<std::string>& command);

// Polls `done` every 50 ms (running `step` in between) until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& step = {});

}  // namespace talvoren::testing
