// Measures the launcher's start-up against talvoren_minimal_window, a bare GTK 3 + WebKitGTK window
// of the same size showing the same page files from disk, under an Xvfb of its own, in the same
// run. Every start is a fresh process; the rounds alternate which program goes first.
//
// The first painted frame is seen from outside, the same way for both programs and without a
// word of benchmark code in the launcher: the screen is filled with a colour neither program
// draws, then polled about once a millisecond at a few points of the window, and the frame
// counts once every point shows the page's own colours there (the title bar and the main area's
// background, the sidebar and the card, which exist only once the page's script has rendered).
// Peak memory is each process's high-water mark a while after that frame: the program itself
// (wait4's ru_maxrss) and the web and network processes WebKit starts for it (VmHWM).
//
//   talvoren_startup_bench WORK_FOLDER   profiles and logs go there; removed at the end

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "work_folder.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 7;
constexpr int screen_width = 1600;
constexpr int screen_height = 1000;
constexpr int window_width = 1240;
constexpr int window_height = 760;
constexpr unsigned long fill = 0xFF00FF;  // drawn by neither program
constexpr auto frame_limit = 60s;
constexpr auto hold = 2s;  // after the first frame, before memory is read

// Where the page's own colours show once it has rendered, in window coordinates; the same with
// and without the launcher's host object (the page then shows its demonstration banner).
struct SamplePoint {
  int x;
  int y;
  unsigned long colour;
};
constexpr SamplePoint page_points[] = {
    {600, 30, 0x16171B},     // title bar
    {1230, 750, 0x16171B},   // main area, bottom right
    {20, 500, 0x1D1F26},     // sidebar
    {800, 500, 0x1D1F26},    // card
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Forks and runs the command; its output goes to `log`.
pid_t spawn(const std::vector<std::string>& command, const Environment& environment,
            const fs::path& log) {
  std::vector<char*> argv;
  for (const auto& argument : command) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    for (const auto& [name, value] : environment) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(127);
  }
  return pid;
}

// An Xvfb of its own on a free display.
class XServer {
 public:
  XServer() {
    int ends[2];
    if (::pipe(ends) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(ends[1]);
      const std::string screen = fmt::format("{}x{}x24", screen_width, screen_height);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", nullptr);
      ::_exit(127);
    }
    ::close(ends[1]);
    std::string number;
    for (char c; ::read(ends[0], &c, 1) == 1 && c != '\n';) {
      number += c;
    }
    ::close(ends[0]);
    if (number.empty()) {
      throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
      throw std::runtime_error("cannot open display " + name_);
    }
  }
  ~XServer() {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& name() const { return name_; }

  void fill_screen() {
    const Window root = DefaultRootWindow(display_);
    XSetWindowBackground(display_, root, fill);
    XClearWindow(display_, root);
    XSync(display_, False);
  }

  unsigned long pixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
      return fill;
    }
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// Processes by parent, read from /proc.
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

// The last lines a program wrote, for the message of a start that failed.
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
  return value.empty() ? 0.0 : std::stod(value) / 1024.0;
}

struct Start {
  double window_seconds = 0;  // the window's first pixels on the screen
  double frame_seconds = 0;   // the page's first painted frame
  double own_mib = 0;         // the program's process
  double web_mib = 0;         // WebKit's web processes
  double network_mib = 0;     // WebKit's network process
};

struct Program {
  std::string name;
  std::vector<std::string> command;
  fs::path profile;  // HOME and the XDG folders; kept across its starts, like a player's
};

class Bench {
 public:
  explicit Bench(fs::path work) : work_(std::move(work)) {}

  Start start(const Program& program) {
    fs::create_directories(program.profile);
    const auto in = [&](const char* folder) { return (program.profile / folder).string(); };
    const Environment environment{
        {"DISPLAY", x_.name()},        {"GDK_BACKEND", "x11"},
        {"HOME", program.profile},     {"XDG_CACHE_HOME", in("cache")},
        {"XDG_CONFIG_HOME", in("config")}, {"XDG_DATA_HOME", in("data")},
        {"XDG_RUNTIME_DIR", in("runtime")}, {"LOCALAPPDATA", in("local")},
        {"USERPROFILE", program.profile}, {"TALVOREN_REGISTRY_DIR", in("registry")},
    };
    fs::create_directories(in("runtime"));
    fs::permissions(in("runtime"), fs::perms::owner_all);
    const fs::path log = work_ / (program.name + ".log");

    x_.fill_screen();
    const auto started = Clock::now();
    const pid_t pid = spawn(program.command, environment, log);
    Start result;
    std::optional<double> window;
    unsigned long colours[std::size(page_points)];
    for (;;) {
      const double now = seconds_since(started);
      bool painted = true;
      bool drawn = false;
      for (std::size_t i = 0; i < std::size(page_points); ++i) {
        const auto& point = page_points[i];
        colours[i] = x_.pixel((screen_width - window_width) / 2 + point.x,
                              (screen_height - window_height) / 2 + point.y);
        painted = painted && colours[i] == point.colour;
        drawn = drawn || colours[i] != fill;
      }
      if (drawn && !window) {
        window = now;
      }
      if (painted) {
        result.window_seconds = *window;
        result.frame_seconds = now;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        throw std::runtime_error(
            fmt::format("{} ended before its page painted:{}", program.name, tail_of(log)));
      }
      if (std::chrono::duration<double>(frame_limit).count() < now) {
        stop(pid);
        std::string seen;
        for (std::size_t i = 0; i < std::size(page_points); ++i) {
          seen += fmt::format(" ({},{}) #{:06X} for #{:06X}", page_points[i].x, page_points[i].y,
                              colours[i], page_points[i].colour);
        }
        throw std::runtime_error(fmt::format("{} painted no page within {} s; the window showed{}:{}",
                                             program.name, frame_limit.count(), seen, tail_of(log)));
      }
      std::this_thread::sleep_for(1ms);
    }

    std::this_thread::sleep_for(hold);
    for (const pid_t helper : descendants_of(pid)) {
      const std::string name = status_field(helper, "Name");
      if (name.starts_with("WebKitWebProces")) {
        result.web_mib += high_water_mib(helper);
      } else if (name.starts_with("WebKitNetworkPr")) {
        result.network_mib += high_water_mib(helper);
      }
    }
    result.own_mib = stop(pid);
    return result;
  }

 private:
  // Ends the program and whatever it started, waits until all are gone and answers the
  // program's peak resident memory in MiB.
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
      while (::kill(helper, 0) == 0) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (Clock::now() > deadline) {
          ::kill(helper, SIGKILL);
        }
        std::this_thread::sleep_for(5ms);
      }
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
  }

  fs::path work_;
  XServer x_;
};

struct Summary {
  Start first;  // the first start in an empty profile, not counted
  std::vector<Start> starts;

  double best(double Start::*field) const {
    double value = 1e9;
    for (const auto& start : starts) {
      value = std::min(value, start.*field);
    }
    return value;
  }
  double median(double Start::*field) const {
    std::vector<double> values;
    for (const auto& start : starts) {
      values.push_back(start.*field);
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  double peak(double Start::*field) const {
    double value = 0;
    for (const auto& start : starts) {
      value = std::max(value, start.*field);
    }
    return value;
  }
};

int benchmark(const fs::path& work) {
  const talvoren::bench::WorkFolder folder(work);

  // Whatever the programs start stays below this process when they end, so no helper of one
  // start runs on into the next.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Bench bench(work);
  const Program launcher{"launcher", {TALVOREN_LAUNCHER}, work / "launcher-profile"};
  const Program minimal{"minimal", {TALVOREN_MINIMAL_WINDOW, TALVOREN_PAGE_DIR}, work / "minimal-profile"};
  Summary ours;
  Summary theirs;
  ours.first = bench.start(launcher);
  theirs.first = bench.start(minimal);
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool our_turn = (turn + round) % 2 == 1;
      (our_turn ? ours : theirs).starts.push_back(bench.start(our_turn ? launcher : minimal));
    }
  }

  const double ratio = ours.best(&Start::frame_seconds) / theirs.best(&Start::frame_seconds);
  const double median_ratio = ours.median(&Start::frame_seconds) / theirs.median(&Start::frame_seconds);
  const auto line = [](std::string_view who, const Summary& s) {
    fmt::print("  {:<9} first frame {:6.3f} s (median {:6.3f} s)  window shown {:6.3f} s  "
               "first start, empty profile {:6.3f} s\n",
               std::string(who) + ":", s.best(&Start::frame_seconds), s.median(&Start::frame_seconds),
               s.best(&Start::window_seconds), s.first.frame_seconds);
    fmt::print("  {:<9} peak memory {:6.1f} MiB itself, web process {:6.1f} MiB, network process "
               "{:6.1f} MiB\n",
               "", s.peak(&Start::own_mib), s.peak(&Start::web_mib), s.peak(&Start::network_mib));
  };
  fmt::print("start-up to the page's first painted frame, Xvfb {}x{} (best of {} starts each)\n",
             screen_width, screen_height, rounds);
  line("launcher", ours);
  line("minimal", theirs);
  fmt::print("  ratio (launcher / minimal window): {:.3f}  target <= 1.50  {}  (of the medians {:.3f})\n",
             ratio, ratio <= 1.5 ? "met" : "NOT MET", median_ratio);
  fmt::print("  launcher's first frame under 0.300 s: {}\n",
             ours.best(&Start::frame_seconds) < 0.3 ? "met" : "NOT MET");
  if (theirs.best(&Start::frame_seconds) >= 0.3) {
    fmt::print("  (the minimal window needs {:.3f} s itself: that much is WebKitGTK's own start here)\n",
               theirs.best(&Start::frame_seconds));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2) {
      return benchmark(argv[1]);
    }
    std::fprintf(stderr, "usage: talvoren_startup_bench WORK_FOLDER\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "talvoren_startup_bench: %s\n", error.what());
    return 1;
  }
}
