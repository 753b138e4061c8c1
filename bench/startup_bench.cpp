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

#include <sys/prctl.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "startup/processes.hpp"
#include "startup/report.hpp"
#include "startup/screen.hpp"
#include "work_folder.hpp"
#include "world/server.hpp"
#include "world/world.hpp"
#include "x_session/x_server.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using namespace talvoren::bench;

constexpr int rounds = 7;
constexpr int screen_width = 1600;
constexpr int screen_height = 1000;
constexpr int window_width = 1240;
constexpr int window_height = 760;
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

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Program {
  std::string name;
  std::vector<std::string> command;
  fs::path profile;  // HOME and the XDG folders; kept across its starts, like a player's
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
      return screen_.pixel(window_left + button_padding_x, window_top + button_padding_y) == idle_button;
    };
    // The button is ready once the page has inspected the computer.
    wait_for(pid, name, "its button ready", frame_limit, button_idle);
    const auto clicked = Clock::now();
    click(window_left + button_x, window_top + button_y);
    const fs::path shortcut = sandbox.desktop() / "Talvoren_RP.url";
    wait_for(pid, name, "the complete screen", run_limit, [&] {
      const auto ring = [&](unsigned long colour) {
        return screen_.count_near(window_left + ring_left, window_top + ring_top, ring_width, ring_height,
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
        {"DISPLAY", server_.display()}, {"GDK_BACKEND", "x11"}, {"HOME", home}, {"XDG_RUNTIME_DIR", runtime}};
    environment.insert(environment.end(), own.begin(), own.end());

    screen_.fill();
    const auto started = Clock::now();
    const pid_t pid = spawn_logged(command, environment, log_of(name));
    std::optional<double> window;
    unsigned long colours[std::size(page_points)];
    wait_for(
        pid, name, "its page", frame_limit,
        [&] {
          bool painted = true;
          bool drawn = false;
          for (std::size_t i = 0; i < std::size(page_points); ++i) {
            const auto& point = page_points[i];
            colours[i] = screen_.pixel(window_left + point.x, window_top + point.y);
            painted = painted && colours[i] == point.colour;
            drawn = drawn || colours[i] != fill_colour;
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
    const pid_t pid = spawn_logged(arguments, {{"DISPLAY", server_.display()}}, log);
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

  fs::path work_;
  talvoren::testing::XServer server_{screen_width, screen_height};
  Screen screen_{server_.display()};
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

  print_startup(ours, theirs, screen_width, screen_height, rounds);

  if (demo) {
    print_demo_run(bench.demo_run(demo->first, demo->second));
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
