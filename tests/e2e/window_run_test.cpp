// Whole runs in the real window under Xvfb, as a player makes them: the demo launcher started by
// its path, the button pressed with a real pointer click, the run followed to its end on screen
// and on disk. The screenshots of the ready, downloading, complete and cancelled screens stay in
// the build tree. Built only in a demo build: the launcher's manifest address is the world's.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/temp_dir.hpp"
#include "world/server.hpp"
#include "world/world.hpp"
#include "x_session/child_process.hpp"
#include "x_session/x_server.hpp"

namespace talvoren::demo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::eventually;
using testing::run_and_read;
using testing::Screenshot;

constexpr int WIDTH = 1240;
constexpr int HEIGHT = 760;
// Where the page puts its main button (right-aligned in the panel's foot) and its progress ring.
constexpr int BUTTON_X = 1100;
constexpr int BUTTON_Y = 626;
constexpr int BUTTON_PADDING_X = 1145;  // inside the button, beside its label, for any label
constexpr int BUTTON_PADDING_Y = 606;
constexpr int RING_LEFT = 1015, RING_TOP = 250, RING_RIGHT = 1150, RING_BOTTOM = 390;
// Away from every control, so that no hover colour is in the screenshots.
constexpr int REST_X = 620;
constexpr int REST_Y = 500;
constexpr std::uint32_t PRIMARY = 0x5269BD;  // the button of a page that is not busy
constexpr std::uint32_t SUCCESS = 0x9BD6B8;  // the ring of a finished installation
constexpr std::uint32_t DANGER = 0xF1A7A7;   // the ring of a failed one

// Equal within the rounding of antialiased edges.
bool near(std::uint32_t colour, std::uint32_t wanted) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>(colour >> shift & 0xFF);
    const int b = static_cast<int>(wanted >> shift & 0xFF);
    if (a - b > 12 || b - a > 12) return false;
  }
  return true;
}

struct Origin {
  int x = -1;
  int y = -1;
};

class WindowRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new testing::XServer(1600, 1000); }
  static void TearDownTestSuite() { delete display_; }

  WindowRunTest() : sandbox_(temp_ / "sandbox") {
    auto world = load_world(TALVOREN_DEMO_WORLD_DIR);
    if (!world) throw std::runtime_error(world.error());
    world_.emplace(std::move(*world));
    if (!sandbox_.create(true)) throw std::runtime_error("cannot create the sandbox");
  }

  // The demo server on the world's port, the one built into the demo launcher.
  void serve(Ending ending) {
    auto server = DemoServer::start(*world_, sandbox_, {ending, world_->port, {}});
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
  }

  // The launcher as a player starts it, in the sandbox; its window once the page has painted.
  void start_launcher() {
    auto environment = sandbox_.environment();
    environment.insert(environment.end(), {{"HOME", sandbox_.profile().string()},
                                           {"MESA_SHADER_CACHE_DISABLE", "true"}});
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::create_directories(TALVOREN_SCREENS_DIR);
    launcher_ = std::make_unique<testing::Child>(
        TALVOREN_LAUNCHER, std::vector<std::string>{}, environment,
        fs::path(TALVOREN_SCREENS_DIR) / (std::string(test->name()) + ".stderr.txt"));
    std::string id;
    ASSERT_TRUE(eventually(
        [&] {
          std::istringstream lines(
              run_and_read({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(launcher_->pid())}));
          std::getline(lines, id);
          return !id.empty() || !launcher_->running();
        },
        60s));
    ASSERT_FALSE(id.empty()) << "the launcher opened no window";
    window_id_ = id;
    const auto info = run_and_read({"xwininfo", "-id", id});
    origin_ = {number_after(info, "Absolute upper-left X:"), number_after(info, "Absolute upper-left Y:")};
    ASSERT_TRUE(wait_for_screen("ready", [&](const Screenshot& shot) { return button_is_idle(shot); }))
        << "the ready screen did not appear";
  }

  static int number_after(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
  }

  // A real pointer click on the page's main button (`clicks` of them, 120 ms apart, as a
  // player's double-click); the pointer then rests away from it.
  void click_button(int clicks = 1) const {
    run_and_read({"xdotool", "mousemove", "--sync", std::to_string(origin_.x + BUTTON_X),
                  std::to_string(origin_.y + BUTTON_Y), "click", "--repeat", std::to_string(clicks),
                  "--delay", "120", "1"});
    run_and_read({"xdotool", "mousemove", "--sync", std::to_string(origin_.x + REST_X),
                  std::to_string(origin_.y + REST_Y)});
  }

  bool button_is_idle(const Screenshot& shot) const {
    return shot.pixel(origin_.x + BUTTON_PADDING_X, origin_.y + BUTTON_PADDING_Y) == PRIMARY;
  }

  // Whether a good part of the ring (more than its antialiased edges) has the colour.
  bool ring_has(const Screenshot& shot, std::uint32_t colour) const {
    int count = 0;
    for (int y = RING_TOP; y < RING_BOTTOM; ++y) {
      for (int x = RING_LEFT; x < RING_RIGHT; ++x) {
        count += near(shot.pixel(origin_.x + x, origin_.y + y), colour) ? 1 : 0;
      }
    }
    return count > 200;
  }

  // Waits until the screen shows what `shown` looks for; the last screenshot is kept as `name`.
  bool wait_for_screen(const std::string& name, const std::function<bool(const Screenshot&)>& shown) const {
    const fs::path keep = fs::path(TALVOREN_SCREENS_DIR) / (name + ".xwd");
    fs::create_directories(keep.parent_path());
    return eventually([&] { return shown(Screenshot::take(keep)); }, 60s);
  }

  // Presses the button and waits until the slow archive is on its way: its temporary file exists
  // and the button has become Cancel.
  void start_slow_download(const std::string& screen) {
    click_button();
    ASSERT_TRUE(eventually([&] { return !downloads_empty() || !launcher_->running(); }, 60s));
    ASSERT_FALSE(downloads_empty()) << "no download began";
    ASSERT_TRUE(wait_for_screen(screen, [&](const Screenshot& shot) {
      return !button_is_idle(shot) && !downloads_empty();
    })) << "the downloading screen did not appear";
  }

  // Presses Cancel and waits for the partial download to go and the cancelled screen to show.
  void cancel_download(const std::string& screen) {
    click_button();
    EXPECT_TRUE(eventually([&] { return downloads_empty(); }, 60s)) << "the partial download stayed";
    EXPECT_TRUE(wait_for_screen(screen, [&](const Screenshot& shot) {
      return button_is_idle(shot) && !ring_has(shot, SUCCESS) && !ring_has(shot, DANGER);
    })) << "the cancelled screen did not appear";
  }

  static bool exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
  }

  bool downloads_empty() const {
    std::error_code error;
    return !exists(sandbox_.downloads()) || fs::is_empty(sandbox_.downloads(), error);
  }

  fs::path gta() const { return sandbox_.program_files_x86() / "Rockstar Games" / "GTA San Andreas"; }
  fs::path mta() const { return sandbox_.program_files_x86() / "MTA San Andreas 1.6"; }

  static testing::XServer* display_;
  testing::TempDir temp_;
  Sandbox sandbox_;
  std::optional<World> world_;
  std::unique_ptr<DemoServer> server_;
  std::unique_ptr<testing::Child> launcher_;
  Origin origin_;
  std::string window_id_;
};

testing::XServer* WindowRunTest::display_ = nullptr;

TEST_F(WindowRunTest, OneClickMakesAFreshComputerReadyToPlay) {
  serve(Ending::Complete);
  start_launcher();
  click_button();

  // The last stage writes the shortcut; the page then shows the finished installation.
  const auto shortcut = sandbox_.desktop() / "Talvoren_RP.url";
  ASSERT_TRUE(eventually([&] { return exists(shortcut) || !launcher_->running(); }, 120s));
  ASSERT_TRUE(exists(shortcut)) << "the launcher ended before the shortcut was written";
  EXPECT_TRUE(wait_for_screen("complete", [&](const Screenshot& shot) {
    return button_is_idle(shot) && ring_has(shot, SUCCESS);
  })) << "the complete screen did not appear";

  EXPECT_TRUE(fs::is_regular_file(gta() / "gta_sa.exe"));
  EXPECT_TRUE(fs::is_regular_file(mta() / "Multi Theft Auto.exe"));
  EXPECT_TRUE(fs::is_regular_file(mta() / "mods" / "deathmatch" / "resources" / "TLVR-Core" / "meta.xml"));
  EXPECT_EQ(fs::file_size(mta() / "mods" / "deathmatch" / "priv" / "B935F1" / "TLVR-Core" / "uuid"), 36U);
  EXPECT_TRUE(downloads_empty());
  EXPECT_TRUE(launcher_->running()) << "the window stays open after the run";
}

// The button turns into Cancel under the pointer at once; the second click of the double-click
// must not cancel the run that the first one started.
TEST_F(WindowRunTest, ADoubleClickStartsARunThatGoesOnToItsEnd) {
  serve(Ending::Complete);
  start_launcher();
  click_button(2);

  // Until the shortcut is written, or the screen shows the run ended short of it: the button
  // idle again, after it was seen busy, without the finished ring.
  const auto shortcut = sandbox_.desktop() / "Talvoren_RP.url";
  const fs::path keep = fs::path(TALVOREN_SCREENS_DIR) / "double-click.xwd";
  bool seen_busy = false;
  bool ended_short = false;
  ASSERT_TRUE(eventually(
      [&] {
        if (exists(shortcut) || !launcher_->running()) return true;
        const auto shot = Screenshot::take(keep);
        const bool idle = button_is_idle(shot);
        ended_short = seen_busy && idle && !ring_has(shot, SUCCESS);
        seen_busy = seen_busy || !idle;
        return ended_short;
      },
      120s));
  ASSERT_FALSE(ended_short) << "the run ended before its last stage";
  ASSERT_TRUE(exists(shortcut)) << "the launcher ended before the shortcut was written";
  EXPECT_TRUE(wait_for_screen("double-click-complete", [&](const Screenshot& shot) {
    return button_is_idle(shot) && ring_has(shot, SUCCESS);
  })) << "the complete screen did not appear";
  EXPECT_TRUE(launcher_->running());
}

TEST_F(WindowRunTest, CancellingFromTheWindowEndsWithTheCancelledScreen) {
  serve(Ending::SlowDownload);
  start_launcher();
  ASSERT_NO_FATAL_FAILURE(start_slow_download("downloading"));
  cancel_download("cancelled");
  EXPECT_FALSE(exists(gta() / "gta_sa.exe"));
  EXPECT_TRUE(launcher_->running());
}

// Where a run stands when the player closes the launcher, and how the launcher is closed.
enum class Moment { Downloading, AfterCancel, AfterRestart };
enum class Way { PageButton, WindowManager, WebProcessEnds };
constexpr const char* MOMENTS[] = {"Downloading", "AfterCancel", "AfterRestart"};
constexpr const char* WAYS[] = {"ByThePageButton", "ByTheWindowManager", "ByKillingTheWebProcess"};
void PrintTo(Moment moment, std::ostream* out) { *out << MOMENTS[static_cast<int>(moment)]; }
void PrintTo(Way way, std::ostream* out) { *out << WAYS[static_cast<int>(way)]; }

class ClosingDuringARunTest : public WindowRunTest,
                              public ::testing::WithParamInterface<std::tuple<Moment, Way>> {
 protected:
  void reach(Moment moment) {
    ASSERT_NO_FATAL_FAILURE(start_slow_download("close-downloading"));
    if (moment == Moment::Downloading) return;
    cancel_download("close-cancelled");
    if (moment == Moment::AfterCancel) return;
    ASSERT_NO_FATAL_FAILURE(start_slow_download("close-restarted"));
  }

  void close_by(Way way) const {
    switch (way) {
      case Way::PageButton:  // top right of the page's title bar
        run_and_read({"xdotool", "mousemove", "--sync", std::to_string(origin_.x + WIDTH - 24),
                      std::to_string(origin_.y + 36), "click", "1"});
        break;
      case Way::WindowManager:
        testing::ask_to_close(window_id_);
        break;
      case Way::WebProcessEnds: {
        const auto web = testing::children_named(launcher_->pid(), testing::WEB_PROCESS);
        ASSERT_EQ(web.size(), 1u) << "one web process, a child of the launcher";
        ASSERT_EQ(::kill(web.front(), SIGKILL), 0);
        break;
      }
    }
  }
};

// Closed at a random moment after a step of a run, the same way several times in a row: each
// time the launcher ends, with the run in its middle.
TEST_P(ClosingDuringARunTest, EndsTheLauncher) {
  const auto [moment, way] = GetParam();
  serve(Ending::SlowDownload);
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(0, 2000);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::error_code error;
    fs::remove_all(sandbox_.downloads(), error);  // the last launcher's partial download
    ASSERT_NO_FATAL_FAILURE(start_launcher());
    ASSERT_NO_FATAL_FAILURE(reach(moment));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    ASSERT_NO_FATAL_FAILURE(close_by(way));
    EXPECT_EQ(launcher_->wait_for_exit(10s), way == Way::WebProcessEnds ? 101 : 0)
        << "the launcher did not end";
    launcher_.reset();
  }
  EXPECT_FALSE(exists(sandbox_.desktop() / "Talvoren_RP.url")) << "a run went on to its end";
}

std::string name_of(const ::testing::TestParamInfo<std::tuple<Moment, Way>>& info) {
  const auto [moment, way] = info.param;
  return std::string(MOMENTS[static_cast<int>(moment)]) + WAYS[static_cast<int>(way)];
}

INSTANTIATE_TEST_SUITE_P(EveryMomentAndWay, ClosingDuringARunTest,
                         ::testing::Combine(::testing::Values(Moment::Downloading, Moment::AfterCancel,
                                                              Moment::AfterRestart),
                                            ::testing::Values(Way::PageButton, Way::WindowManager,
                                                              Way::WebProcessEnds)),
                         name_of);

}  // namespace
}  // namespace talvoren::demo
