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
// Given a demo build of the launcher and its world, it then makes one whole run the way a player
// does: the demo server in a fresh sandbox, the button pressed with a pointer click (xdotool),
// the run followed to the page's complete screen; the peaks then cover the whole run.
//
//   talvoren_startup_bench WORK_FOLDER [DEMO_LAUNCHER DEMO_WORLD]
//       profiles, sandbox and logs go to WORK_FOLDER, which is removed at the end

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
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "work_folder.hpp"
#include "world/server.hpp"
#include "world/world.hpp"

// Last: Xlib defines macros such as Status and Always.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
constexpr auto run_limit = 300s;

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

// The page's main button and its progress ring, in window coordinates, and their colours: an
// idle button (its padding beside the label) and the ring of a finished or failed installation.
constexpr int button_x = 1100;
constexpr int button_y = 626;
constexpr int button_padding_x = 1145;
constexpr int button_padding_y = 606;
constexpr unsigned long idle_button = 0x5269BD;  // not hovered
constexpr int rest_x = 620;  // away from every control
constexpr int rest_y = 500;
constexpr int ring_left = 1015;
constexpr int ring_top = 250;
constexpr int ring_width = 135;
constexpr int ring_height = 140;
constexpr unsigned long ring_complete = 0x9BD6B8;
constexpr unsigned long ring_failed = 0xF1A7A7;
constexpr int window_left = (screen_width - window_width) / 2;
constexpr int window_top = (screen_height - window_height) / 2;

// Equal within the rounding of antialiased edges.
bool near(unsigned long colour, unsigned long wanted) {
  for (const int shift : {0, 8, 16}) {
    const long a = static_cast<long>(colour >> shift & 0xFF);
    const long b = static_cast<long>(wanted >> shift & 0xFF);
    if (a - b > 12 || b - a > 12) {
      return false;
    }
  }
  return true;
}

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

  // How many pixels of the box are near `colour`.
  int count_near(int left, int top, int width, int height, unsigned long colour) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), left, top, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
      return 0;
    }
    int count = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        count += near(XGetPixel(image, x, y) & 0xFFFFFF, colour) ? 1 : 0;
      }
    }
    XDestroyImage(image);
    return count;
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

struct DemoRun {
  double run_seconds = 0;  // from the click to the complete screen
  Start start;             // its peaks cover the whole run
};

class Bench {
 public:
  explicit Bench(fs::path work) : work_(std::move(work)) {}

  Start start(const Program& program) {
    const auto in = [&](const char* folder) { return (program.profile / folder).string(); };
    const Environment environment{
        {"XDG_CACHE_HOME", in("cache")},    {"XDG_CONFIG_HOME", in("config")},
        {"XDG_DATA_HOME", in("data")},      {"LOCALAPPDATA", in("local")},
        {"USERPROFILE", program.profile},   {"TALVOREN_REGISTRY_DIR", in("registry")},
    };
    Start result;
    const pid_t pid = launch(program.name, program.command, program.profile, environment, result);
    std::this_thread::sleep_for(hold);
    finish(pid, result);
    return result;
  }

  // One whole run of the demo launcher against the demo server, in a fresh sandbox.
  DemoRun demo_run(const fs::path& launcher, const fs::path& world_folder) {
    namespace demo = talvoren::demo;
    const auto world = demo::load_world(world_folder);
    if (!world) {
      throw std::runtime_error(world.error());
    }
    const demo::Sandbox sandbox(work_ / "demo-sandbox");
    if (const auto created = sandbox.create(true); !created) {
      throw std::runtime_error(created.error());
    }
    const auto server = demo::DemoServer::start(*world, sandbox, {demo::Ending::Complete, world->port, {}});
    if (!server) {
      throw std::runtime_error(server.error());
    }

    DemoRun run;
    const std::string name = "demo launcher";
    const pid_t pid = launch(name, {launcher.string()}, sandbox.profile(), sandbox.environment(), run.start);
    const auto button_idle = [&] {
      return x_.pixel(window_left + button_padding_x, window_top + button_padding_y) == idle_button;
    };
    // The button is ready once the page has inspected the computer.
    wait_for(pid, name, "its button ready", frame_limit, button_idle);
    const auto clicked = Clock::now();
    click(window_left + button_x, window_top + button_y);
    const fs::path shortcut = sandbox.desktop() / "Talvoren_RP.url";
    wait_for(pid, name, "the complete screen", run_limit, [&] {
      const auto ring = [&](unsigned long colour) {
        return x_.count_near(window_left + ring_left, window_top + ring_top, ring_width, ring_height,
                             colour) > 200;
      };
      if (ring(ring_failed)) {
        stop(pid);
        throw std::runtime_error(fmt::format("the demo run failed; its screen shows the failed ring:{}",
                                             tail_of(log_of(name))));
      }
      std::error_code error;
      return fs::exists(shortcut, error) && button_idle() && ring(ring_complete);
    });
    run.run_seconds = seconds_since(clicked);
    finish(pid, run.start);
    return run;
  }

 private:
  fs::path log_of(const std::string& name) const { return work_ / (name + ".log"); }

  // Starts the program on a screen of the fill colour and waits for its page's first frame.
  pid_t launch(const std::string& name, const std::vector<std::string>& command, const fs::path& home,
               const Environment& own, Start& result) {
    const fs::path runtime = home / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    Environment environment{
        {"DISPLAY", x_.name()}, {"GDK_BACKEND", "x11"}, {"HOME", home}, {"XDG_RUNTIME_DIR", runtime}};
    environment.insert(environment.end(), own.begin(), own.end());

    x_.fill_screen();
    const auto started = Clock::now();
    const pid_t pid = spawn(command, environment, log_of(name));
    std::optional<double> window;
    unsigned long colours[std::size(page_points)];
    wait_for(
        pid, name, "its page", frame_limit,
        [&] {
          bool painted = true;
          bool drawn = false;
          for (std::size_t i = 0; i < std::size(page_points); ++i) {
            const auto& point = page_points[i];
            colours[i] = x_.pixel(window_left + point.x, window_top + point.y);
            painted = painted && colours[i] == point.colour;
            drawn = drawn || colours[i] != fill;
          }
          const double now = seconds_since(started);
          if (drawn && !window) {
            window = now;
          }
          if (painted) {
            result.window_seconds = *window;
            result.frame_seconds = now;
          }
          return painted;
        },
        [&] {
          std::string seen;
          for (std::size_t i = 0; i < std::size(page_points); ++i) {
            seen += fmt::format(" ({},{}) #{:06X} for #{:06X}", page_points[i].x, page_points[i].y,
                                colours[i], page_points[i].colour);
          }
          return "; the window showed" + seen;
        });
    return pid;
  }

  // Polls `done` about once a millisecond; the program ending first, or the limit passing, ends
  // the benchmark with what the program wrote.
  template <class Done>
  void wait_for(pid_t pid, const std::string& name, std::string_view what, std::chrono::seconds limit,
                Done done, const std::function<std::string()>& detail = {}) {
    const auto started = Clock::now();
    while (!done()) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        throw std::runtime_error(fmt::format("{} ended before {} showed:{}", name, what, tail_of(log_of(name))));
      }
      if (Clock::now() - started > limit) {
        stop(pid);
        throw std::runtime_error(fmt::format("{} did not show {} within {} s{}:{}", name, what, limit.count(),
                                             detail ? detail() : std::string(), tail_of(log_of(name))));
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  // A real pointer click (xdotool), as a player's; the pointer then rests away from the controls,
  // so that no hover colour hides the button's own.
  void click(int x, int y) {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    xdotool({"mousemove", "--sync", std::to_string(window_left + rest_x), std::to_string(window_top + rest_y)});
  }

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    const fs::path log = work_ / "xdotool.log";
    const pid_t pid = spawn(arguments, {{"DISPLAY", x_.name()}}, log);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("xdotool failed:" + tail_of(log));
    }
  }

  // Reads the peaks of the program's web and network processes, then ends it and them.
  void finish(pid_t pid, Start& result) {
    for (const pid_t helper : descendants_of(pid)) {
      const std::string name = status_field(helper, "Name");
      if (name.starts_with("WebKitWebProces")) {
        result.web_mib += high_water_mib(helper);
      } else if (name.starts_with("WebKitNetworkPr")) {
        result.network_mib += high_water_mib(helper);
      }
    }
    result.own_mib = stop(pid);
  }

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

int benchmark(const fs::path& work_folder, const std::optional<std::pair<fs::path, fs::path>>& demo) {
  const talvoren::bench::WorkFolder folder(work_folder);
  // Absolute, since the demo's sandbox paths reach the launcher and the programs it starts.
  const fs::path work = fs::absolute(work_folder);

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

  if (demo) {
    const DemoRun run = bench.demo_run(demo->first, demo->second);
    fmt::print("\nwhole demo run, ending \"complete\", in a fresh sandbox: first frame {:.3f} s, then {:.3f} s "
               "from the click to the complete screen\n",
               run.start.frame_seconds, run.run_seconds);
    fmt::print("  peak memory: launcher {:6.1f} MiB, web process {:6.1f} MiB, network process {:6.1f} MiB\n",
               run.start.own_mib, run.start.web_mib, run.start.network_mib);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2) {
      return benchmark(argv[1], std::nullopt);
    }
    if (argc == 4) {
      return benchmark(argv[1], std::pair<fs::path, fs::path>(argv[2], argv[3]));
    }
    std::fprintf(stderr, "usage: talvoren_startup_bench WORK_FOLDER [DEMO_LAUNCHER DEMO_WORLD]\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "talvoren_startup_bench: %s\n", error.what());
    return 1;
  }
}
