#include "presentation/commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/manifest_builders.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "presentation/payloads.hpp"

namespace talvoren::presentation {
namespace {

using application::SystemInspection;
using namespace std::chrono_literals;

constexpr auto URL = "https://launcher.talvoren.pl/manifest.json?v=1765862400000";
constexpr auto CANCELLED = R"("Instalacja została anulowana.")";
constexpr auto ALREADY_RUNNING = R"("Instalacja już trwa.")";

// Everything the page would receive for one call.
struct Answer {
  bool ok = false;
  std::string json;
};

// Answers arrive from worker threads; tests wait for them.
class Answers {
 public:
  void add(Answer answer) {
    const std::scoped_lock lock(mutex_);
    answers_.push_back(std::move(answer));
    changed_.notify_all();
  }
  // The n-th answer (from 0), waiting up to a minute for it.
  Answer wait(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 60s, [&] { return answers_.size() > n; })) {
      ADD_FAILURE() << "no answer " << n;
      return {};
    }
    return answers_[n];
  }
  std::size_t count() {
    const std::scoped_lock lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

class FakeRequest final : public CommandRequest {
 public:
  FakeRequest(std::string command, std::string arguments, Answers& answers)
      : command_(std::move(command)), arguments_(std::move(arguments)), answers_(answers) {}
  std::string_view command() const override { return command_; }
  std::string_view arguments() const override { return arguments_; }
  void resolve(std::string json) override { answers_.add({true, std::move(json)}); }
  void reject(std::string json) override { answers_.add({false, std::move(json)}); }

 private:
  std::string command_;
  std::string arguments_;
  Answers& answers_;
};

// The page's side of the event channel.
class RecordingChannel final : public EventChannel {
 public:
  support::Status emit(std::string_view event, std::string payload_json) override {
    const std::scoped_lock lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
    return failure_.empty() ? support::Status{} : support::failure(failure_);
  }
  std::vector<std::string> events() {
    const std::scoped_lock lock(mutex_);
    return events_;
  }
  void fail_with(std::string text) { failure_ = std::move(text); }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::string failure_;
};

// Substitute adapters: the computer they show and a manifest source that can be held, made to
// fail or made to throw.
struct World {
  SystemInspection computer{true, "C:\\Gry\\GTA San Andreas", true, true, "1.6", "C:\\MTA"};
  model::Manifest manifest = testing::make_manifest();
  std::function<support::Result<model::Manifest>()> fetch;  // replaces the manifest when set
  std::vector<std::string> fetched;
  int port_sets = 0;
  std::mutex mutex;
};

class Inspector final : public application::EnvironmentInspector {
 public:
  explicit Inspector(World& world) : world_(world) {}
  SystemInspection inspect_environment() override { return world_.computer; }

 private:
  World& world_;
};

class Source final : public application::ManifestSource {
 public:
  explicit Source(World& world) : world_(world) {}
  support::Result<model::Manifest> fetch_manifest(const std::string& url) override {
    {
      const std::scoped_lock lock(world_.mutex);
      world_.fetched.push_back(url);
    }
    return world_.fetch ? world_.fetch() : world_.manifest;
  }

 private:
  World& world_;
};

class Installer final : public application::ItemInstaller {
 public:
  support::Status install_item(const model::ManifestStage&, const model::ManifestItem&,
                               const application::InstallLocations&,
                               application::ItemProgressContext, const std::atomic<bool>&,
                               std::shared_ptr<application::InstallationEvents>) override {
    return {};
  }
  support::Status verify_item_repository(const model::ManifestStage&, const model::ManifestItem&,
                                         const application::InstallLocations&) override {
    return {};
  }
  support::Status ensure_client_uuid(const application::InstallLocations&) override { return {}; }
};

class Shortcuts final : public application::ShortcutCreator {
 public:
  support::Status create_shortcut(const std::string&, const std::string&) override { return {}; }
};

class FakeAdapters final : public AdapterFactory {
 public:
  explicit FakeAdapters(World& world) : world_(world) {}
  std::shared_ptr<application::EnvironmentInspector> environment_inspector() override {
    return std::make_shared<Inspector>(world_);
  }
  application::InstallationPorts installation_adapters() override {
    {
      const std::scoped_lock lock(world_.mutex);
      ++world_.port_sets;
    }
    return {std::make_shared<Source>(world_), std::make_shared<Inspector>(world_),
            std::make_shared<Installer>(), std::make_shared<Shortcuts>(), nullptr};
  }

 private:
  World& world_;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() { env_.set("LOCALAPPDATA", temp_.path().string()); }

  // Dispatches one call; true when the dispatcher took it.
  bool call(std::string command, std::string arguments = "{}") {
    std::unique_ptr<CommandRequest> request =
        std::make_unique<FakeRequest>(std::move(command), std::move(arguments), answers_);
    const bool handled = dispatch_command(request, context_);
    EXPECT_EQ(request == nullptr, handled) << "a handled request is taken, another is left";
    return handled;
  }
  bool run(std::string_view url = URL) {
    return call("run_installation", fmt::format(R"({{"manifestUrl":"{}"}})", url));
  }

  testing::TempDir temp_;
  testing::ScopedEnvironment env_;
  World world_;
  Answers answers_;
  application::ApplicationState state_;
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
  CommandContext context_{state_, channel_, std::make_shared<FakeAdapters>(world_)};
};

TEST_F(DispatchTest, ExactlyTheThreeNamesAreHandled) {
  struct Case {
    std::string name;
    bool handled;
  };
  const Case cases[] = {
      {"inspect_system", true},       {"cancel_installation", true},
      {"Inspect_system", false},      {"INSPECT_SYSTEM", false},
      {"inspect_system ", false},     {" inspect_system", false},
      {"inspect_systen", false},      {"cancel_installation ", false},
      {"Cancel_installation", false}, {"cancel_installatioN", false},
      {"run_installation ", false},   {"Run_installation", false},
      {"run_installatio", false},     {"", false},
      {"minimize", false},            {std::string("inspect_system\0", 15), false},
  };
  for (const auto& [name, handled] : cases) {
    const auto before = answers_.count();
    EXPECT_EQ(call(name), handled) << '"' << name << '"';
    // A refused name is left unanswered for the host's own rejection.
    EXPECT_EQ(answers_.count(), before + (handled ? 1 : 0)) << '"' << name << '"';
  }
  EXPECT_TRUE(run("x"));  // handled; its answer comes from the run
  answers_.wait(2);
}

TEST_F(DispatchTest, InspectionAnswersTheDetectedComputer) {
  ASSERT_TRUE(call("inspect_system"));
  const auto found = answers_.wait(0);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.json, write_inspection(world_.computer));

  world_.computer = {};
  ASSERT_TRUE(call("inspect_system", "[1]"));  // arguments are not read
  EXPECT_EQ(answers_.wait(1).json,
            R"({"gtaInstalled":false,"gtaPath":null,"mtaInstalled":false,"mtaCompatible":false,)"
            R"("mtaVersion":null,"mtaPath":null})");
}

TEST_F(DispatchTest, CancelWithoutARunIsClearedByTheNextRun) {
  ASSERT_TRUE(call("cancel_installation"));
  EXPECT_TRUE(answers_.wait(0).ok);
  EXPECT_EQ(answers_.wait(0).json, "null");
  EXPECT_TRUE(state_.cancel.load());
  EXPECT_FALSE(state_.running.load());

  ASSERT_TRUE(run());
  const auto outcome = answers_.wait(1);
  EXPECT_TRUE(outcome.ok) << outcome.json;
  EXPECT_EQ(outcome.json, "null");
  EXPECT_FALSE(state_.cancel.load());
  EXPECT_EQ(world_.fetched, std::vector<std::string>{URL});  // the text exactly as received
}

TEST_F(DispatchTest, CancelDuringARunEndsItAsCancelled) {
  std::binary_semaphore entered(0);
  std::binary_semaphore release(0);
  world_.fetch = [&]() -> support::Result<model::Manifest> {
    entered.release();
    release.acquire();
    return world_.manifest;
  };
  ASSERT_TRUE(run());
  entered.acquire();
  ASSERT_TRUE(call("cancel_installation"));
  EXPECT_EQ(answers_.wait(0).json, "null");  // at once, while the run goes on
  release.release();
  const auto outcome = answers_.wait(1);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.json, CANCELLED);
}

TEST_F(DispatchTest, SecondRunWhileOneRunsIsRefused) {
  std::binary_semaphore entered(0);
  std::binary_semaphore release(0);
  world_.fetch = [&]() -> support::Result<model::Manifest> {
    entered.release();
    release.acquire();
    return world_.manifest;
  };
  ASSERT_TRUE(run());
  entered.acquire();
  ASSERT_TRUE(run());
  const auto refused = answers_.wait(0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, ALREADY_RUNNING);
  release.release();
  const auto first = answers_.wait(1);
  EXPECT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.json, "null");
  EXPECT_EQ(world_.fetched.size(), 1u);
}

TEST_F(DispatchTest, FailuresAnswerTheirTextUnchanged) {
  world_.fetch = [] { return support::Result<model::Manifest>(support::failure("Błąd \"sieci\"")); };
  ASSERT_TRUE(run());
  auto outcome = answers_.wait(0);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.json, R"("Błąd \"sieci\"")");

  // A worker that throws is answered too, as a failed job.
  world_.fetch = []() -> support::Result<model::Manifest> { throw std::runtime_error("boom"); };
  ASSERT_TRUE(run());
  outcome = answers_.wait(1);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.json.starts_with(R"("task )")) << outcome.json;
  EXPECT_TRUE(outcome.json.ends_with(R"( panicked with message \"boom\"")")) << outcome.json;
  EXPECT_FALSE(state_.running.load());

  // An event that cannot be sent stops the run with the channel's text.
  world_.fetch = nullptr;
  channel_->fail_with("the window is gone");
  ASSERT_TRUE(run());
  outcome = answers_.wait(2);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.json, R"("the window is gone")");
}

TEST_F(DispatchTest, ManifestUrlMustBeAStringOfAnObject) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing key manifestUrl"},
      {R"({"manifestURL":"https://x/"})", "missing key manifestUrl"},
      {R"({"manifestUrl":42})", "manifestUrl must be a string"},
      {R"({"manifestUrl":null})", "manifestUrl must be a string"},
      {R"({"manifestUrl":["https://x/"]})", "manifestUrl must be a string"},
      {R"(["https://x/"])", "the arguments are not a JSON object"},
      {R"({"manifestUrl":"https://x/")", "the arguments are not a JSON object"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(call("run_installation", cases[i].first));
    const auto outcome = answers_.wait(i);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.json, invalid_arguments("run_installation", cases[i].second))
        << cases[i].first;
  }
  EXPECT_EQ(world_.port_sets, 0) << "nothing else happens";
  EXPECT_FALSE(state_.running.load());
}

TEST_F(DispatchTest, EventsReachThePageInWorkflowOrder) {
  ASSERT_TRUE(run());
  ASSERT_TRUE(answers_.wait(0).ok);
  const auto events = channel_->events();
  std::vector<std::string> heads;
  for (const auto& event : events) {
    const auto end = event.find(R"(,"title")");
    heads.push_back(event.substr(0, end == std::string::npos ? 40 : end));
  }
  const std::vector<std::string> expected = {
      R"(manifest-ready {"release":"2026.12","stages":[{"id":"inspect")",
      R"(launcher-progress {"stageId":"inspect","phase":"checking")",
      R"(launcher-progress {"stageId":"inspect","phase":"verifying")",
      R"(launcher-progress {"stageId":"inspect","phase":"complete")",
      R"(launcher-progress {"stageId":"gta","phase":"checking")",
      R"(launcher-progress {"stageId":"gta","phase":"complete")",
      R"(launcher-progress {"stageId":"gta","phase":"complete")",
      R"(launcher-progress {"stageId":"mta","phase":"checking")",
      R"(launcher-progress {"stageId":"mta","phase":"complete")",
      R"(launcher-progress {"stageId":"mta","phase":"complete")",
      R"(launcher-progress {"stageId":"mta","phase":"complete")",
  };
  EXPECT_EQ(heads, expected);
  EXPECT_EQ(events.front(), "manifest-ready " + write_manifest_ready_payload(
                                                    {world_.manifest.release, world_.manifest.stages}));
  EXPECT_TRUE(events.back().ends_with(R"("itemProgress":100.0,"overallProgress":100.0})"))
      << events.back();
}

}  // namespace
}  // namespace talvoren::presentation
