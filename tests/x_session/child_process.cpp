/*
 * Starts, watches and reaps processes for tests. spawn forks, runs a setup callback in the child
 * and execs the command. Child owns one such process and kills and reaps it on destruction unless
 * its exit was already collected. wait_for_exit polls through eventually and keeps the first
 * reaped exit code in status_, so later calls answer from it. run_and_read captures a command's
 * standard output through a pipe, and children_named scans /proc.
 */
#include "x_session/child_process.hpp"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace talvoren::testing {
namespace {

using namespace std::chrono_literals;

// Builds the null-terminated argv that execvp needs; the pointers point into `texts`, so those
// strings must outlive the result and must not be resized.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) {
    out.push_back(text.data());
  }
  out.push_back(nullptr);
  return out;
}

// Example: a normal exit gives its code, while death by SIGKILL (9) gives 128 + 9 = 137.
int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int spawn(std::vector<std::string> command, const ExtraEnvironment& environment,
          const std::function<void()>& child_setup) {
  auto argv = c_strings(command);
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    if (child_setup) {
      child_setup();
    }
    for (const auto& [name, value] : environment) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit(127) skips the atexit handlers and stream flushes that
    // the forked copy would otherwise run a second time.
    std::perror(argv[0]);
    ::_exit(127);
  }
  return pid;
}

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const ExtraEnvironment& environment, const std::filesystem::path& standard_error) {
  std::vector<std::string> command{program.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The setup runs in the forked child, where the captured reference still points at that
  // process's copy of standard_error; O_TRUNC empties any earlier log.
  pid_ = spawn(std::move(command), environment, [&] {
    if (!standard_error.empty()) {
      const int file = ::open(standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(file, STDERR_FILENO);
    }
  });
}

Child::~Child() {
  // Only an unreaped child is killed; SIGKILL cannot be caught, so the blocking waitpid returns
  // and leaves no zombie.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<int> Child::wait_for_exit(std::chrono::milliseconds limit) {
  eventually(
      [&] {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs; once it has reaped the child the
        // pid is gone, so waitpid is never called for it again.
        if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
          status_ = exit_code_of(status);
        }
        return status_.has_value();
      },
      limit);
  return status_;
}

// With a zero limit, eventually checks once: after a failed first check the deadline has already
// passed.
bool Child::running() { return !wait_for_exit(0ms); }

std::vector<int> children_named(int parent, std::string_view name) {
  std::vector<int> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string pid = entry->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // "PID (COMM) STATE PPID ...": the name may hold spaces and parentheses, the fields after
    // its last ')' do not.
    std::ifstream file(entry->path() / "stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      continue;
    }
    // Example: "42 (a) b) S 7 ..." parses as state S and parent 7, and the name compared is "a)
    // b".
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    int parent_pid = -1;
    fields >> state >> parent_pid;
    if (parent_pid == parent && stat.substr(open + 1, close - open - 1) == name) {
      found.push_back(std::stoi(pid));
    }
  }
  return found;
}

std::string run_and_read(const std::vector<std::string>& command) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The reading side sees end of file once the program exits, because the child keeps only its new
  // standard output and the parent closes its own write end.
  const int pid = spawn(command, {}, [&] {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
  });
  ::close(pipe_ends[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  // The child is reaped only after the pipe is drained, so output larger than the pipe's buffer
  // cannot leave both processes waiting on each other.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// Each pass tests done before the deadline, so a check made after the last sleep still counts even
// when the deadline has passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    if (step) {
      step();
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  return true;
}

}  // namespace talvoren::testing
