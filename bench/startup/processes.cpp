/*
 * Starts a measured program with its output in a log, finds the processes it spawned by following
 * parent links in /proc, reads memory peaks from /proc status, and ends the whole group. stop
 * collects the descendants before signalling, since once the program exits they are reparented to
 * this process. It then reaps them until each is gone, or is killed after five seconds.
 */
#include "startup/processes.hpp"

#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "x_session/child_process.hpp"

namespace talvoren::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t spawn_logged(const std::vector<std::string>& command, const Environment& environment,
                   const fs::path& log) {
  std::fflush(stdout);
  return testing::spawn(command, environment, [&] {
    // The log is truncated on each start, so it holds only this run's output, which tail_of reads
    // back when a start fails.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::unsetenv("WAYLAND_DISPLAY");
  });
}

std::vector<pid_t> descendants_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
      continue;
    }
    // pid (comm) state ppid ...; comm may hold spaces, so read after its last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Each process is filed under its parent, so the map holds the whole tree; a process that
    // exits between listing and reading its stat fails the getline check and is skipped.
    children.emplace(parent, std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    const auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return found;
}

std::string status_field(pid_t pid, std::string_view field) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      const auto value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  }
  return {};
}

std::string tail_of(const fs::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::string text;
  for (std::size_t i = lines.size() > 10 ? lines.size() - 10 : 0; i < lines.size(); ++i) {
    text += "\n    " + lines[i];
  }
  return text;
}

double high_water_mib(pid_t pid) {
  const std::string value = status_field(pid, "VmHWM");  // "123456 kB"
  // VmHWM is in kB and stod stops at the space, so "123456 kB" gives 120.6 MiB; a vanished process
  // gives an empty field and answers 0.
  return value.empty() ? 0.0 : std::stod(value) / 1024.0;
}

double stop(pid_t pid) {
  const auto helpers = descendants_of(pid);
  ::kill(pid, SIGTERM);
  for (const pid_t helper : helpers) {
    ::kill(helper, SIGTERM);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  // The helpers are this process's children now (it is their subreaper): reap them.
  const auto deadline = Clock::now() + 5s;
  for (const pid_t helper : helpers) {
    // Signal 0 only tests whether the helper exists; reaping every finished child with waitpid(-1)
    // lets that test fail once the helper is gone, and past the deadline SIGKILL is sent on each
    // pass.
    while (::kill(helper, 0) == 0) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      if (Clock::now() > deadline) {
        ::kill(helper, SIGKILL);
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace talvoren::bench
