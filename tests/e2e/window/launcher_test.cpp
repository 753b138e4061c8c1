// The launcher executable itself under Xvfb: its window, its page, two launchers, closing, and
// the starts that open no window.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "presentation/window_icon.hpp"
#include "x_session/child_process.hpp"
#include "x_session/x_server.hpp"

namespace talvoren::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t PAGE_BACKGROUND = 0x16171B;  // the page's own colour
constexpr std::uint32_t WINDOW_BACKGROUND = 0x15161A;  // the window's, before the page paints
constexpr int WIDTH = 1240;
constexpr int HEIGHT = 760;

struct Geometry {
  int x = -1;
  int y = -1;
  int width = 0;
  int height = 0;
};

int number_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
}

// The window's icons as the X server holds them: for each image its width, its height and its
// pixels as ARGB numbers.
std::vector<std::uint32_t> window_icon(const std::string& id) {
  std::istringstream values(
      run_and_read({"xprop", "-id", id, "-f", "_NET_WM_ICON", "32c", " $0+", "_NET_WM_ICON"}));
  values.ignore(256, ' ');
  std::vector<std::uint32_t> out;
  for (std::uint32_t value = 0; values >> value; values.ignore(1)) {
    out.push_back(value);
  }
  return out;
}

std::vector<std::uint32_t> expected_window_icon() {
  const auto rgba = presentation::window_icon_rgba();
  std::vector<std::uint32_t> out{presentation::WINDOW_ICON_SIZE, presentation::WINDOW_ICON_SIZE};
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    out.push_back(std::uint32_t{rgba[at + 3]} << 24 | std::uint32_t{rgba[at]} << 16 |
                  std::uint32_t{rgba[at + 1]} << 8 | rgba[at + 2]);
  }
  return out;
}

class LauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new XServer(1600, 1000); }
  static void TearDownTestSuite() { delete display_; }

  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"DISPLAY", display_->display()},
            {"HOME", temp_.path().string()},
            {"XDG_DATA_HOME", (temp_ / "data").string()},
            {"XDG_CACHE_HOME", (temp_ / "cache").string()},
            {"XDG_CONFIG_HOME", (temp_ / "config").string()},
            {"LOCALAPPDATA", (temp_ / "local").string()},
            {"TALVOREN_REGISTRY_DIR", (temp_ / "registry").string()},
            {"MESA_SHADER_CACHE_DISABLE", "true"}};
  }

  std::unique_ptr<Child> start(std::vector<std::string> arguments = {}) {
    return std::make_unique<Child>(TALVOREN_LAUNCHER, arguments, environment());
  }

  // The visible windows of one process.
  static std::vector<std::string> windows_of(const Child& child) {
    std::istringstream lines(run_and_read(
        {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child.pid())}));
    std::vector<std::string> ids;
    for (std::string id; std::getline(lines, id);) {
      ids.push_back(id);
    }
    return ids;
  }

  static std::string wait_for_window(Child& child) {
    std::vector<std::string> ids;
    EXPECT_TRUE(eventually(
        [&] {
          ids = windows_of(child);
          return !ids.empty() || !child.running();
        },
        60s));
    EXPECT_EQ(ids.size(), 1u) << "one window per launcher";
    return ids.empty() ? std::string() : ids.front();
  }

  static Geometry geometry(const std::string& id) {
    const auto info = run_and_read({"xwininfo", "-id", id});
    return {number_after(info, "Absolute upper-left X:"), number_after(info, "Absolute upper-left Y:"),
            number_after(info, "Width:"), number_after(info, "Height:")};
  }

  // Whether some pixel of the box has every channel above `floor`.
  static bool has_bright_pixel(const Screenshot& shot, int left, int top, int right, int bottom,
                               std::uint32_t floor) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const auto p = shot.pixel(x, y);
        if ((p >> 16 & 0xFF) > floor && (p >> 8 & 0xFF) > floor && (p & 0xFF) > floor) {
          return true;
        }
      }
    }
    return false;
  }

  // Waits until the page has painted its title bar: its own background, the logo and the
  // close button, which the page draws only when it has found its host. The last screenshot
  // stays for people to look at.
  static Screenshot wait_for_paint(const Geometry& at, const std::string& name) {
    Screenshot shot;
    const fs::path keep = fs::path(TALVOREN_SCREENS_DIR) / (name + ".xwd");
    const auto title_bar = [&] { return shot.pixel(at.x + 600, at.y + 30); };
    const auto logo = [&] {
      return has_bright_pixel(shot, at.x + 40, at.y + 15, at.x + 190, at.y + 55, 0xC0);
    };
    const auto close_button = [&] {
      return has_bright_pixel(shot, at.x + WIDTH - 40, at.y + 20, at.x + WIDTH - 8, at.y + 52, 0x90);
    };
    EXPECT_TRUE(eventually(
        [&] {
          shot = Screenshot::take(keep);
          return title_bar() == PAGE_BACKGROUND && logo() && close_button();
        },
        60s))
        << "title bar " << std::hex << title_bar() << ", logo " << logo() << ", close button "
        << close_button();
    return shot;
  }

  static XServer* display_;
  TempDir temp_;
};

XServer* LauncherTest::display_ = nullptr;

TEST_F(LauncherTest, OpensCentredUndecoratedFixedAndPaintsThePage) {
  auto launcher = start({"--unrelated", "argument"});  // other arguments are ignored
  const auto id = wait_for_window(*launcher);
  ASSERT_FALSE(id.empty());
  const auto at = geometry(id);
  EXPECT_EQ(at.width, WIDTH);
  EXPECT_EQ(at.height, HEIGHT);
  EXPECT_EQ(at.x, (display_->width() - WIDTH) / 2);
  EXPECT_EQ(at.y, (display_->height() - HEIGHT) / 2);
  EXPECT_EQ(run_and_read({"xdotool", "getwindowname", id}), "Talvoren Launcher\n");
  // No frame asked of a window manager, and no size but its own.
  EXPECT_NE(run_and_read({"xprop", "-id", id, "_MOTIF_WM_HINTS"}).find("= 0x2, 0x0, 0x0"),
            std::string::npos);
  const auto hints = run_and_read({"xprop", "-id", id, "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.find("minimum size: 1240 by 760"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 1240 by 760"), std::string::npos) << hints;
  EXPECT_EQ(window_icon(id), expected_window_icon()) << "one 32 x 32 image, the embedded one";

  const auto shot = wait_for_paint(at, "launcher");
  EXPECT_EQ(shot.pixel(at.x + 800, at.y + HEIGHT - 20), PAGE_BACKGROUND);
  const auto sidebar = shot.pixel(at.x + 20, at.y + 300);
  EXPECT_NE(sidebar, PAGE_BACKGROUND);
  EXPECT_NE(sidebar, WINDOW_BACKGROUND);
  EXPECT_TRUE(launcher->running());
}

TEST_F(LauncherTest, ClosingTheWindowEndsTheProcessWithZero) {
  auto launcher = start();
  const auto id = wait_for_window(*launcher);
  ASSERT_FALSE(id.empty());
  const auto at = geometry(id);
  wait_for_paint(at, "before-close");
  // The page's own close button, top right of its title bar.
  run_and_read({"xdotool", "mousemove", "--sync", std::to_string(at.x + WIDTH - 24),
                std::to_string(at.y + 36), "click", "1"});
  EXPECT_EQ(launcher->wait_for_exit(20s), 0);

  // The window manager's close (Alt+F4) does the same.
  launcher = start();
  const auto managed = wait_for_window(*launcher);
  ASSERT_FALSE(managed.empty());
  wait_for_paint(geometry(managed), "before-close-by-window-manager");
  ask_to_close(managed);
  EXPECT_EQ(launcher->wait_for_exit(20s), 0);
}

// The page lives in a web process of its own, a child of the launcher. However that process
// ends, the window can show nothing more and its close button is gone with it: the launcher ends
// too, with the failed-run line, rather than stand as a window that no click closes.
TEST_F(LauncherTest, TheLauncherEndsWhenItsWebProcessEnds) {
  // Killed, crashed (an abort: its JavaScript engine catches SIGSEGV for itself) or asked to end.
  for (const int signal : {SIGKILL, SIGABRT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    const fs::path error_file = temp_ / "stderr.txt";
    Child launcher(TALVOREN_LAUNCHER, {}, environment(), error_file);
    const auto id = wait_for_window(launcher);
    ASSERT_FALSE(id.empty());
    wait_for_paint(geometry(id), "before-web-process-ends");
    const auto web = children_named(launcher.pid(), WEB_PROCESS);
    ASSERT_EQ(web.size(), 1u) << "one web process, a child of the launcher";
    ASSERT_EQ(::kill(web.front(), signal), 0);
    EXPECT_EQ(launcher.wait_for_exit(10s), 101);
    EXPECT_EQ(read_file(error_file),
              "error while running Talvoren launcher: the page's web process ended unexpectedly\n");
  }
}

TEST_F(LauncherTest, TwoLaunchersOpenTwoWindows) {
  auto first = start();
  auto second = start();
  EXPECT_FALSE(wait_for_window(*first).empty());
  EXPECT_FALSE(wait_for_window(*second).empty());
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(second->running());
}

TEST_F(LauncherTest, WithoutADisplayTheLauncherEndsWith101) {
  const fs::path error_file = temp_ / "stderr.txt";
  auto environment = this->environment();
  environment.front().second = ":" + std::to_string(60000);
  Child launcher(TALVOREN_LAUNCHER, {}, environment, error_file);
  EXPECT_EQ(launcher.wait_for_exit(30s), 101);
  EXPECT_EQ(read_file(error_file), "error while running Talvoren launcher: cannot open the display\n");

  // Started from the desktop there is nowhere to write the line; the exit code stays the same.
  Child unheard(TALVOREN_LAUNCHER, {}, environment, "/dev/full");
  EXPECT_EQ(unheard.wait_for_exit(30s), 101);
}

TEST_F(LauncherTest, AnElevatedModeSwitchOpensNoWindow) {
  auto launcher = start({"--talvoren-elevated-uuid-install", (temp_ / "no such folder").string()});
  bool window_seen = false;
  const auto code = [&]() -> std::optional<int> {
    std::optional<int> ended;
    eventually(
        [&] {
          window_seen = window_seen || !windows_of(*launcher).empty();
          ended = launcher->wait_for_exit(0ms);
          return ended.has_value();
        },
        30s);
    return ended;
  }();
  ASSERT_TRUE(code.has_value()) << "the elevated job ends by itself";
  EXPECT_EQ(*code, 1) << "a folder that does not exist fails the job";
  EXPECT_FALSE(window_seen);
}

}  // namespace
}  // namespace talvoren::testing
