// The launcher's window in this test program, with substitute adapters: what the page sees of
// its host, events and answers across the real web view, and the page's security policy.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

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

class Inspector final : public application::EnvironmentInspector {
 public:
  application::SystemInspection inspect_environment() override {
    return {true, "C:\\Gry\\GTA San Andreas", true, true, "1.6", "C:\\MTA"};
  }
};

class Source final : public application::ManifestSource {
 public:
  support::Result<model::Manifest> fetch_manifest(const std::string&) override {
    return testing::make_manifest();
  }
};

class Adapters final : public AdapterFactory {
 public:
  std::shared_ptr<application::EnvironmentInspector> environment_inspector() override {
    return std::make_shared<Inspector>();
  }
  application::InstallationPorts installation_adapters() override {
    return {std::make_shared<Source>(), std::make_shared<Inspector>(),
            std::make_shared<testing::SucceedingInstaller>(),
            std::make_shared<testing::SucceedingShortcuts>(), nullptr};
  }
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new testing::XServer(1600, 1000);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);  // no accessibility bus under Xvfb
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() { delete display_; }

  WindowTest() {
    env_.set("HOME", temp_.path().string());
    env_.set("XDG_DATA_HOME", (temp_ / "data").string());
    env_.set("XDG_CACHE_HOME", (temp_ / "cache").string());
    env_.set("LOCALAPPDATA", (temp_ / "local").string());
    env_.set("MESA_SHADER_CACHE_DISABLE", "true");
    auto built = build_application_context(embedded_page_files(), build::MANIFEST_URL);
    EXPECT_TRUE(built) << built.error();
    context_ = std::move(*built);
    window_ = std::make_unique<LauncherWindow>(context_, state_, std::make_shared<Adapters>(), nullptr);
  }

  static void spin() {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(2ms);
    }
  }

  // Runs an async function body in the page and answers its result as JSON.
  std::string page(const std::string& body) {
    struct Call {
      bool done = false;
      std::string json;
    } call;
    webkit_web_view_call_async_javascript_function(
        window_->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<Call*>(data);
          GError* error = nullptr;
          const support::Handle<JSCValue*, g_object_unref> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                    &error));
          if (error != nullptr) {
            call->json = std::string("error: ") + error->message;
            g_error_free(error);
          } else {
            const support::Handle<char*, g_free> json(jsc_value_to_json(value.get(), 0));
            call->json = json ? json.get() : "undefined";
          }
          call->done = true;
        },
        &call);
    EXPECT_TRUE(eventually([&] { return call.done; }, 30s, spin)) << body;
    return call.json;
  }

  // Waits until the page has drawn and asked for the inspection.
  void wait_for_page() {
    ASSERT_TRUE(eventually(
        [&] {
          return page("return document.querySelector('.titlebar__actions') !== null && "
                      "!document.body.innerText.includes('Sprawdzanie systemu…');") == "true";
        },
        30s, spin));
  }

  static testing::XServer* display_;
  testing::TempDir temp_;
  testing::ScopedEnvironment env_;
  application::ApplicationState state_;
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
  EXPECT_EQ(page("return [Object.keys(window.__TALVOREN_HOST__), "
                 "Object.keys(window.__TALVOREN_HOST__.window), Object.isFrozen(window.__TALVOREN_HOST__)];"),
            R"([["invoke","listen","window"],["minimize","close","startDragging"],true])");
  // The answer in the page, keys in the order the host wrote them.
  std::string expected;
  support::json::write_string(expected, write_inspection(Inspector().inspect_environment()));
  EXPECT_EQ(page("return JSON.stringify(await window.__TALVOREN_HOST__.invoke('inspect_system'));"),
            expected);
}

TEST_F(WindowTest, RejectionsAreTheHostsTexts) {
  wait_for_page();
  const auto rejection = [&](const std::string& call) {
    return page("try { await " + call + "; return 'answered'; } catch (e) { return e; }");
  };
  EXPECT_EQ(rejection("__TALVOREN_HOST__.invoke('Inspect_system')"), R"("command Inspect_system not found")");
  EXPECT_EQ(rejection("__TALVOREN_HOST__.invoke('run_installation')"),
            R"("invalid arguments for command run_installation: missing key manifestUrl")");
  EXPECT_EQ(rejection("__TALVOREN_HOST__.invoke('run_installation', {manifestUrl: 7})"),
            R"("invalid arguments for command run_installation: manifestUrl must be a string")");
  // Window operations other than the three do not exist.
  std::string refused;
  support::json::write_string(refused, R"({"ok":false,"error":"command setTitle not found"})");
  EXPECT_EQ(page("return await window.webkit.messageHandlers.talvoren.postMessage("
                 "JSON.stringify({kind: 'window', operation: 'setTitle'}));"),
            refused);
  EXPECT_EQ(page("return await __TALVOREN_HOST__.invoke('cancel_installation');"), "null");
  EXPECT_TRUE(state_.cancel.load());
}

TEST_F(WindowTest, ARunSendsItsEventsBeforeItsAnswer) {
  wait_for_page();
  EXPECT_EQ(page(R"(
    const seen = [];
    const stop = await __TALVOREN_HOST__.listen('launcher-progress', (p) => seen.push(p.stageId + ' ' + p.phase));
    await __TALVOREN_HOST__.listen('manifest-ready', (p) => seen.push('manifest ' + p.stages.length));
    const answer = await __TALVOREN_HOST__.invoke('run_installation', {manifestUrl: 'https://x/manifest.json'});
    stop();
    return [answer, seen.length, seen.slice(0, 3), seen.at(-1)];)"),
            R"([null,11,["manifest 3","inspect checking","inspect verifying"],"mta complete"])");
  EXPECT_FALSE(state_.running.load());
}

TEST_F(WindowTest, PolicyBlocksInlineScriptsAndForeignOrigins) {
  wait_for_page();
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
  page("location.href = 'https://example.com/'; return 0;");
  page("window.open('talvoren://elsewhere/index.html'); return 0;");
  for (int i = 0; i < 50; ++i) {
    spin();
  }
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "talvoren://localhost/index.html");
  EXPECT_EQ(page("return location.href;"), "\"talvoren://localhost/index.html\"");
}

}  // namespace
}  // namespace talvoren::presentation
