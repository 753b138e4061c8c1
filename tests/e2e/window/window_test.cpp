// The launcher's window in this test program, with substitute adapters: what the page sees of
// its host, events and answers across the real web view, and the page's security policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "build_settings.hpp"
#include "common/manifest_builders.hpp"
#include "common/scoped_environment.hpp"
#include "common/succeeding_ports.hpp"
#include "common/temp_dir.hpp"
#include "presentation/payloads.hpp"
#include "presentation/window_host.hpp"
#include "support/handle.hpp"
#include "support/json_writer.hpp"
#include "x_session/child_process.hpp"
#include "x_session/x_server.hpp"

namespace talvoren::presentation {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Answers every inspection with the same fixed system, its fields given in the order
// SystemInspection declares them. The first test reads the caption "MTA:SA 1.6 — wersja zgodna"
// from these values and builds its expected JSON from a fresh Inspector, so changing a value here
// changes what those checks compare.
class Inspector final : public application::EnvironmentInspector {
 public:
  application::SystemInspection inspect_environment() override {
    return {true, "C:\\Gry\\GTA San Andreas", true, true, "1.6", "C:\\MTA"};
  }
};

// Fails with `failure` when it is not empty.
class Source final : public application::ManifestSource {
 public:
  explicit Source(std::string failure) : failure_(std::move(failure)) {}
  // The URL is ignored. With an empty failure each call returns testing::make_manifest(); the run
  // test expects that manifest to announce 3 stages.
  support::Result<model::Manifest> fetch_manifest(const std::string&) override {
    if (!failure_.empty()) {
      return support::failure(failure_);
    }
    return testing::make_manifest();
  }

 private:
  std::string failure_;
};

// The fixture and the window share one instance. installation_adapters builds new ports on each
// call and reads manifest_failure at that moment, not when the factory is made, so a test may set
// it after the window exists.
class Adapters final : public AdapterFactory {
 public:
  std::shared_ptr<application::EnvironmentInspector> environment_inspector() override {
    return std::make_shared<Inspector>();
  }
  application::InstallationPorts installation_adapters() override {
    // The members follow InstallationPorts in order; the fifth port is left null.
    return {std::make_shared<Source>(manifest_failure), std::make_shared<Inspector>(),
            std::make_shared<testing::SucceedingInstaller>(),
            std::make_shared<testing::SucceedingShortcuts>(), nullptr};
  }
  // Empty means the manifest source succeeds.
  std::string manifest_failure;
};

// One Xvfb display and one GTK initialisation serve the whole suite. Each test gets its own
// temporary home, environment, state, adapters and window.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTK is initialised only once the X server exists; gtk_init_check returns false when no
    // display can be opened, and the assertion then stops the suite.
    display_ = new testing::XServer(1600, 1000);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);  // no accessibility bus under Xvfb
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() { delete display_; }

  // The variables are set before the context and the window are built, so any paths derived from
  // HOME and the XDG variables point into this test's temporary folder.
  WindowTest() {
    env_.set("HOME", temp_.path().string());
    env_.set("XDG_DATA_HOME", (temp_ / "data").string());
    env_.set("XDG_CACHE_HOME", (temp_ / "cache").string());
    env_.set("LOCALAPPDATA", (temp_ / "local").string());
    env_.set("MESA_SHADER_CACHE_DISABLE", "true");
    auto built = build_application_context(embedded_page_files(), build::MANIFEST_URL);
    EXPECT_TRUE(built) << built.error();
    context_ = std::move(*built);
    // The window holds the context, the shared state and the adapters; the callback ignores the
    // Status it is given.
    window_ = std::make_unique<LauncherWindow>(context_, state_, adapters_, nullptr,
                                               [](support::Status) {});
  }

  // Dispatches at most one pending main-loop event without blocking; when nothing was pending it
  // sleeps 2 ms so that polling loops built on it do not spin the CPU.
  static void spin() {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(2ms);
    }
  }

  // Runs an async function body in the page and answers its result as JSON.
  std::string page(const std::string& body) {
    // Filled by the callback through the pointer passed as its user data; page() polls done.
    struct Call {
      bool done = false;
      std::string json;
    } call;
    // The body runs as an async function with no arguments; -1 means the body is NUL-terminated.
    // The answer reaches the callback only while the GLib main loop is iterated.
    webkit_web_view_call_async_javascript_function(
        window_->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<Call*>(data);
          GError* error = nullptr;
          // The Handle unrefs the value when the callback returns; after an error the value is
          // null.
          const support::Handle<JSCValue*, g_object_unref> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                    &error));
          if (error != nullptr) {
            // An exception or failure comes back as an "error: ..." string rather than failing
            // here, so a comparison against expected JSON shows the message.
            call->json = std::string("error: ") + error->message;
            g_error_free(error);
          } else {
            const support::Handle<char*, g_free> json(jsc_value_to_json(value.get(), 0));
            // jsc_value_to_json can give null, for example for undefined; the text "undefined"
            // stands in that case.
            call->json = json ? json.get() : "undefined";
          }
          call->done = true;
        },
        &call);
    // Waits by spinning the main loop itself, since the callback can only run from it.
    EXPECT_TRUE(eventually([&] { return call.done; }, 30s, spin)) << body;
    return call.json;
  }

  // Where a point of the page lies on the screen.
  std::pair<int, int> on_screen(int x, int y) const {
    gint left = 0;
    gint top = 0;
    // The page coordinates are added unchanged to the root-window origin, so the mapping holds
    // only while the web view begins at the window's top-left corner.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_->window())), &left, &top);
    return {left + x, top + y};
  }

  // Input as a user gives it, through the X server, then handled by the window.
  void xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Runs synchronously; the 20 spins then let GTK dispatch the resulting X events before the
    // caller checks anything.
    testing::run_and_read(command);
    for (int i = 0; i < 20; ++i) {
      spin();
    }
  }

  // Waits until the page has drawn and asked for the inspection.
  void wait_for_page() {
    // Ready when the title bar's action buttons exist and the inspection's waiting text has left
    // the body, meaning the inspection answer has been rendered.
    ASSERT_TRUE(eventually(
        [&] {
          return page("return document.querySelector('.titlebar__actions') !== null && "
                      "!document.body.innerText.includes('Sprawdzanie systemu…');") == "true";
        },
        30s, spin));
  }

  // Members are built in this order and destroyed in reverse: the window goes before the
  // environment is restored and the temporary folder is removed.
  static testing::XServer* display_;
  testing::TempDir temp_;
  testing::ScopedEnvironment env_;
  application::ApplicationState state_;
  std::shared_ptr<Adapters> adapters_ = std::make_shared<Adapters>();
  ApplicationContext context_;
  std::unique_ptr<LauncherWindow> window_;
};

testing::XServer* WindowTest::display_ = nullptr;

TEST_F(WindowTest, InspectionReachesThePageAndTheHostHasOnlyItsOperations) {
  wait_for_page();
  EXPECT_EQ(page(R"(
    const caption = [...document.querySelectorAll('strong')].find((e) => e.textContent === 'Twój komputer');
    return caption.parentElement.querySelector('p').textContent;)"),
            "\"MTA:SA 1.6 — wersja zgodna\"");
  // Object.keys lists keys in insertion order, so the expected arrays also fix the order; isFrozen
  // shows the page cannot add members to the host object.
  EXPECT_EQ(page("return [Object.keys(window.__TALVOREN_HOST__), "
                 "Object.keys(window.__TALVOREN_HOST__.window), Object.isFrozen(window.__TALVOREN_HOST__)];"),
            R"([["invoke","listen","window"],["minimize","close","startDragging"],true])");
  // The answer in the page, keys in the order the host wrote them.
  std::string expected;
  // page() returns JSON of the string JSON.stringify produced, so the host's JSON text is itself
  // encoded as a quoted JSON string to match.
  support::json::write_string(expected, write_inspection(Inspector().inspect_environment()));
  EXPECT_EQ(page("return JSON.stringify(await window.__TALVOREN_HOST__.invoke('inspect_system'));"),
            expected);
}

TEST_F(WindowTest, RejectionsAreTheHostsTexts) {
  wait_for_page();
  const auto rejection = [&](const std::string& call) {
    // A resolved call answers "answered"; a rejected one answers the rejection value, which page()
    // encodes, so string rejections show in quotes.
    return page("try { await " + call + "; return 'answered'; } catch (e) { return e; }");
  };
  // Command names are compared with their case: a capitalised name is unknown.
  EXPECT_EQ(rejection("__TALVOREN_HOST__.invoke('Inspect_system')"), R"("command Inspect_system not found")");
  EXPECT_EQ(rejection("__TALVOREN_HOST__.invoke('run_installation')"),
            R"("invalid arguments for command run_installation: missing key manifestUrl")");
  EXPECT_EQ(rejection("__TALVOREN_HOST__.invoke('run_installation', {manifestUrl: 7})"),
            R"("invalid arguments for command run_installation: manifestUrl must be a string")");
  // Window operations other than the three do not exist.
  std::string refused;
  // Posting straight to the message handler skips __TALVOREN_HOST__; the reply is the raw JSON
  // text, encoded again here as a quoted string like page()'s answer.
  support::json::write_string(refused, R"({"ok":false,"error":"command setTitle not found"})");
  EXPECT_EQ(page("return await window.webkit.messageHandlers.talvoren.postMessage("
                 "JSON.stringify({kind: 'window', operation: 'setTitle'}));"),
            refused);
  // The cancel command answers null and sets the shared cancel flag.
  EXPECT_EQ(page("return await __TALVOREN_HOST__.invoke('cancel_installation');"), "null");
  EXPECT_TRUE(state_.cancel.load());
}

TEST_F(WindowTest, ARunSendsItsEventsBeforeItsAnswer) {
  wait_for_page();
  // listen resolves to a function that removes that listener. The 11 events counted include the
  // manifest event; the first three and the last fix their order relative to each other and to the
  // answer.
  EXPECT_EQ(page(R"(
    const seen = [];
    const stop = await __TALVOREN_HOST__.listen('launcher-progress', (p) => seen.push(p.stageId + ' ' + p.phase));
    await __TALVOREN_HOST__.listen('manifest-ready', (p) => seen.push('manifest ' + p.stages.length));
    const answer = await __TALVOREN_HOST__.invoke('run_installation', {manifestUrl: 'https://x/manifest.json'});
    stop();
    return [answer, seen.length, seen.slice(0, 3), seen.at(-1)];)"),
            R"([null,11,["manifest 3","inspect checking","inspect verifying"],"mta complete"])");
  // The running flag is back to false by the time the answer has arrived.
  EXPECT_FALSE(state_.running.load());
}

TEST_F(WindowTest, PolicyBlocksInlineScriptsAndForeignOrigins) {
  wait_for_page();
  // The violations are sorted so that their arrival order does not matter; the 100 ms pause lets
  // late violation events arrive before the list is read.
  EXPECT_EQ(page(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const inline = document.createElement('script');
    inline.textContent = 'window.__inline = true;';
    document.head.append(inline);
    let fetched = 'fetched';
    try { await fetch('https://example.com/'); } catch { fetched = 'refused'; }
    const image = new Image();
    await new Promise((resolve) => { image.onerror = resolve; image.onload = resolve; image.src = 'https://example.com/a.png'; });
    await new Promise((resolve) => setTimeout(resolve, 100));
    return [window.__inline === undefined, fetched, violations.sort()];)"),
            R"([true,"refused",["connect-src","img-src","script-src-elem"]])");
}

TEST_F(WindowTest, TheWindowShowsNoOtherOrigin) {
  wait_for_page();
  // Both scripts return before any navigation could happen; the 50 spins give a navigation time to
  // start, and the unchanged URI and location show that both were refused.
  page("location.href = 'https://example.com/'; return 0;");
  page("window.open('talvoren://elsewhere/index.html'); return 0;");
  for (int i = 0; i < 50; ++i) {
    spin();
  }
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "talvoren://localhost/index.html");
  EXPECT_EQ(page("return location.href;"), "\"talvoren://localhost/index.html\"");
}

// Popup windows of this process that are on screen: a context menu would be one.
int shown_popups() {
  int shown = 0;
  // The list holds no references to the windows; g_list_free releases only the list.
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // Only popups that are mapped count, so a menu created but hidden is not counted.
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(window))) {
      ++shown;
    }
  }
  g_list_free(windows);
  return shown;
}

TEST_F(WindowTest, NoMenuKeyOrButtonReloadsOrNavigatesThePageAndCopyingWorks) {
  wait_for_page();
  // The listeners are registered for the capture phase, so they see each event before page
  // handlers can stop it. The marker lives on window and so survives only as long as the same
  // document.
  page(R"(
    window.__marker = 'kept';
    window.__seen = [];
    for (const kind of ['contextmenu', 'keydown', 'mouseup']) {
      addEventListener(kind, (e) => __seen.push(kind === 'keydown' ? e.key : kind + ' ' + e.button), true);
    }
    return 0;)");
  const auto marker_kept = [&] { return page("return window.__marker ?? 'gone';") == R"("kept")"; };
  const auto [x, y] = on_screen(620, 640);  // the panel's hint, away from every control
  // Presenting the window gives it keyboard focus, which xdotool's key events need.
  gtk_window_present(window_->window());
  // The left click focuses the web view before any key is sent.
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});

  // X button 3 is the right button, which the DOM reports as button 2.
  xdotool({"click", "3"});
  ASSERT_TRUE(eventually([&] { return page("return __seen.includes('contextmenu 2');") == "true"; }, 10s, spin));
  // The spins give a menu time to be mapped before the popups are counted.
  for (int i = 0; i < 100; ++i) {
    spin();
  }
  EXPECT_EQ(shown_popups(), 0) << "the web view's own menu";
  // Escape dismisses any menu that may have shown despite the count.
  xdotool({"key", "Escape"});

  const std::vector<std::string> keys{"F5", "ctrl+r", "ctrl+shift+r", "ctrl+F5", "shift+F5",
                                      "alt+Left", "alt+Right", "BackSpace", "alt+Home",
                                      "XF86Back", "XF86Forward", "XF86Reload"};
  for (const auto& key : keys) {
    xdotool({"key", key});
  }
  // X buttons 8 and 9 are the back and forward buttons; the count below includes every mouseup
  // since the listeners were added, not only these two.
  xdotool({"click", "8"});
  xdotool({"click", "9"});
  // The page saw every key and both buttons, so none of them was lost on the way.
  ASSERT_TRUE(eventually(
      [&] { return page("return __seen.filter((e) => e.startsWith('mouseup')).length;") == "3"; }, 10s, spin))
      << page("return __seen;");
  // The DOM key names these presses arrive as: ctrl+r gives 'r', ctrl+shift+r gives 'R', XF86Back
  // gives 'BrowserBack'. Only the listed names are checked.
  EXPECT_EQ(page("return ['F5', 'r', 'R', 'ArrowLeft', 'ArrowRight', 'Backspace', 'Home', 'BrowserBack']"
                 ".every((key) => __seen.includes(key));"),
            "true")
      << page("return __seen;");
  EXPECT_TRUE(marker_kept()) << "after the keys and buttons";
  // Whatever the input, a reload, a step through the history or another document of the page's
  // own origin would be a new document, and none is shown.
  for (const char* step : {"location.reload()", "history.back()", "location.href = 'talvoren://localhost/'"}) {
    page(std::string(step) + "; return 0;");
    for (int i = 0; i < 100; ++i) {
      spin();
    }
    EXPECT_TRUE(marker_kept()) << step;
  }
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "talvoren://localhost/index.html");

  // Selecting with the pointer and copying with the keyboard still work.
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Emptying the clipboard first means the later wait for non-empty text sees only the new copy.
  gtk_clipboard_set_text(clipboard, "", -1);
  // The drag runs from 4 px left of the heading to 8 px past its right edge, at half its height,
  // so the whole heading is selected.
  const auto heading = page(R"(
    const box = document.querySelector('.page-heading h1').getBoundingClientRect();
    return [Math.round(box.left) - 4, Math.round(box.right) + 8, Math.round(box.top + box.height / 2)];)");
  int left = 0;
  int right = 0;
  int middle = 0;
  // Parses the JSON array directly and requires all three numbers.
  ASSERT_EQ(std::sscanf(heading.c_str(), "[%d,%d,%d]", &left, &right, &middle), 3) << heading;
  const auto [from_x, from_y] = on_screen(left, middle);
  const auto [to_x, to_y] = on_screen(right, middle);
  xdotool({"mousemove", "--sync", std::to_string(from_x), std::to_string(from_y), "mousedown", "1",
           "mousemove", "--sync", std::to_string(to_x), std::to_string(to_y), "mouseup", "1"});
  xdotool({"key", "ctrl+c"});
  std::string copied;
  EXPECT_TRUE(eventually(
      [&] {
        // gtk_clipboard_wait_for_text runs a nested main loop and gives null while no text is
        // held.
        const support::Handle<char*, g_free> text(gtk_clipboard_wait_for_text(clipboard));
        copied = text ? text.get() : "";
        return !copied.empty();
      },
      10s, spin));
  EXPECT_EQ(copied, "Wróć do swojej historii.");
  EXPECT_TRUE(marker_kept());
}

// The help panel after a pointer click, with the keys as the window hands them over: Tab and
// Shift+Tab go round the page's stops instead of leaving the page, Escape and a press outside
// close the panel.
TEST_F(WindowTest, TheHelpPanelLetsTheKeyboardGoOnAndClosesAgain) {
  wait_for_page();
  gtk_window_present(window_->window());
  // Names the focused element by its text, or by its aria-label when it has none; 'nothing' when
  // the document lacks focus or focus sits on the body. The second value is whether the help
  // panel's details are open.
  const auto state = [&] {
    return page(R"(
      const focused = document.hasFocus() && document.activeElement !== document.body
        ? document.activeElement.textContent || document.activeElement.getAttribute('aria-label') : 'nothing';
      return [focused, document.querySelector('.help-panel').open];)");
  };
  // 30 px in from the summary's left edge, at half its height.
  const auto point = page(R"(
    const box = document.querySelector('.help-panel summary').getBoundingClientRect();
    return [Math.round(box.left + 30), Math.round(box.top + box.height / 2)];)");
  int left = 0;
  int middle = 0;
  ASSERT_EQ(std::sscanf(point.c_str(), "[%d,%d]", &left, &middle), 2) << point;
  const auto [x, y] = on_screen(left, middle);
  // Input reaches the web process a little later than xdotool returns.
  std::string last;
  // Keeps the last state seen in last, so a failure shows what was on screen instead.
  const auto shows = [&](const std::string& wanted) {
    return eventually([&] { return (last = state()) == wanted; }, 10s, spin);
  };
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  EXPECT_TRUE(shows(R"(["Co warto wiedzieć przed instalacją?",true])")) << last;
  xdotool({"key", "Tab"});
  EXPECT_TRUE(shows(R"(["Minimalizuj okno",true])")) << last;
  xdotool({"key", "shift+Tab"});
  EXPECT_TRUE(shows(R"(["Co warto wiedzieć przed instalacją?",true])")) << last;
  xdotool({"key", "shift+Tab"});
  // Two Shift+Tab presses from the summary reach the stop before it, so the focus goes round the
  // page's stops.
  EXPECT_TRUE(shows(R"(["Rozpocznij instalację",true])")) << last;
  xdotool({"key", "Escape"});
  // Escape closes the panel while the focus stays where it was.
  EXPECT_TRUE(shows(R"(["Rozpocznij instalację",false])")) << last;

  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  EXPECT_TRUE(shows(R"(["Co warto wiedzieć przed instalacją?",true])")) << last;
  const auto [away_x, away_y] = on_screen(620, 200);  // the page heading, outside the panel
  xdotool({"mousemove", "--sync", std::to_string(away_x), std::to_string(away_y), "click", "1"});
  EXPECT_TRUE(eventually([&] { return page("return document.querySelector('.help-panel').open;") == "false"; },
                         10s, spin));
}

// The brightest green of the screenshot's rows [top, bottom) between left and right: text is far
// brighter than the panel behind it.
int brightest(const testing::Screenshot& shot, int left, int right, int top, int bottom) {
  // The green channel stands for brightness; the rows run from top up to, but not including,
  // bottom.
  int most = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      most = std::max(most, static_cast<int>(shot.pixel(x, y) >> 8 & 0xFF));
    }
  }
  return most;
}

TEST_F(WindowTest, ALongTextShowsThatItGoesOnAndCutsNoLine) {
  // Repeats the long path until the text reaches 700 bytes; size() counts UTF-8 bytes, so each
  // Polish letter counts twice.
  std::string failure = "Nie udało się pobrać manifestu:";
  while (failure.size() < 700) {
    failure += " C:\\Program Files (x86)\\MTA San Andreas 1.6\\mods\\deathmatch\\resources\\talvoren"
               " (Połączenie zostało zresetowane przez serwer).";
  }
  // Set before the run starts, so the run's manifest source fails with this text.
  adapters_->manifest_failure = failure;
  wait_for_page();
  // Clicks the first button of the installation panel's actions, which starts the run.
  page("document.querySelector('.installation-panel__actions .button').click(); return 0;");
  ASSERT_TRUE(eventually(
      [&] { return page("return document.querySelector('.installation-panel--error') !== null;") == "true"; },
      30s, spin));
  // The area, in window pixels: [left, right, top, bottom], then one [top, bottom] for each line of
  // the detail.
  const auto measure = [&] {
    // Fonts and two animation frames are awaited so that the layout is settled. clientHeight gives
    // the visible height, so the fourth value is the area's visible lower edge; each text node
    // yields one client rectangle per line it spans.
    const auto json = page(R"(
      await document.fonts.ready;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const area = document.querySelector('.progress-copy__text');
      const box = area.getBoundingClientRect();
      const lines = [];
      const texts = document.createTreeWalker(area.querySelector('.progress-copy__detail'), NodeFilter.SHOW_TEXT);
      for (let node = texts.nextNode(); node; node = texts.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const line of range.getClientRects()) lines.push(Math.round(line.top), Math.round(line.bottom));
      }
      return [Math.round(box.left), Math.round(box.right), Math.round(box.top), Math.round(box.top + area.clientHeight), ...lines];)");
    std::vector<int> values;
    // substr(1) skips the opening bracket; each ignore(1) skips a comma or the closing bracket.
    std::istringstream in(json.substr(1));
    for (int value = 0; in >> value; in.ignore(1)) {
      values.push_back(value);
    }
    return values;
  };
  // Window pixels from measure become screen pixels by adding this origin.
  const auto [origin_x, origin_y] = on_screen(0, 0);
  const auto shoot = [&](const char* name) {
    for (int i = 0; i < 20; ++i) {
      spin();
    }
    return testing::Screenshot::take(std::filesystem::path(TALVOREN_SCREENS_DIR) / name);
  };

  const auto start = measure();
  // More than 10 values means at least 4 lines: 4 area values plus 2 for each line.
  ASSERT_GT(start.size(), 10u) << "a text of several lines";
  // The text's side of the area: a scroll bar, while one shows, stands at its right edge.
  const int left = origin_x + start[0];
  // The last 16 px are left out so that a shown scroll bar is not taken for text.
  const int right = origin_x + start[1] - 16;
  const int top = start[2];
  const int bottom = start[3];
  testing::Screenshot shot;
  const auto line_light = [&](int line_top, int line_bottom) {
    // The line's rows are clamped to the visible area, so only the part of a line inside it is
    // measured.
    return brightest(shot, left, right, origin_y + std::max(line_top, top), origin_y + std::min(line_bottom, bottom));
  };
  // A loaded machine can show the text a few frames late: shots are taken until it has been drawn.
  int full = 0;  // the detail's first line
  eventually(
      [&] {
        shot = shoot("long-text-start.xwd");
        full = line_light(start[4], start[5]);
        // Above 0x90 the first line counts as drawn.
        return full > 0x90;
      },
      10s, spin);
  ASSERT_GT(full, 0x90);
  int last_shown = -1;
  // The line pairs start at index 4, after the area's four values.
  for (std::size_t at = 4; at + 1 < start.size(); at += 2) {
    const int line_top = start[at];
    const int line_bottom = start[at + 1];
    // Lines wholly inside the area set last_shown, which ends as the last whole line; a line that
    // the lower edge cuts must stay darker than 0x40.
    if (line_bottom <= bottom) {
      last_shown = line_light(line_top, line_bottom);
    } else if (line_top < bottom) {
      EXPECT_LT(line_light(line_top, line_bottom), 0x40) << "a line cut by the lower edge shows, at " << line_top;
    }
  }
  // With the first line at 0xE0, the last whole line must be below 0xA8.
  EXPECT_LT(last_shown, full * 3 / 4) << "the last line shown fades out";

  // Scrolled to its end, the text's last line shows whole and plain.
  page("const area = document.querySelector('.progress-copy__text'); area.scrollTop = area.scrollHeight; return 0;");
  // The fade is re-measured on the page's next frame after the scroll.
  std::vector<int> end;
  eventually(
      [&] {
        end = measure();
        shot = shoot("long-text-end.xwd");
        // The last two values are the last line's top and bottom; it must come within 0x10 of the
        // first line's brightness.
        return line_light(end[end.size() - 2], end.back()) > full - 0x10;
      },
      10s, spin);
  // The last line's bottom at or above the area's visible bottom means the line shows whole.
  EXPECT_LE(end.back(), end[3]);
  EXPECT_GT(line_light(end[end.size() - 2], end.back()), full - 0x10);
}

}  // namespace
}  // namespace talvoren::presentation
