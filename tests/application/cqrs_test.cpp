/*
 * Tests run_installation_workflow through substitute ports that all share one FakeWorld. Each port
 * call becomes a text line in the world's log, may trigger the next scripted reaction (change the
 * simulated computer, set the cancel flag, fail or throw), and returns the world's answers. Most
 * tests compare the whole log with an expected sequence of calls. The cases cover a full six-stage
 * run, a stop at a single call, refusals before any stage, the three opening stages on different
 * computers, ports that throw, and concurrent starts.
 */
#include "application/cqrs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/manifest_builders.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"

namespace talvoren::application {
namespace {

namespace fs = std::filesystem;
using model::InstallStrategy;
using model::ItemCondition;
using model::StageAction;
using testing::make_item;
using testing::make_manifest;
using testing::make_stage;

// The manifest address given to every run. It comes back in the "fetch" line.
constexpr auto URL = "https://launcher.talvoren.pl/manifest.json?t=1765862400000";
// The user texts the run is expected to report, compared exactly.
constexpr auto CANCELLED = "Instalacja została anulowana.";
constexpr auto STAGE_OK = "Etap zakończony pomyślnie.";
constexpr auto FINISHED =
    "Instalacja i weryfikacja zakończone. Skrót Talvoren znajduje się na pulpicie.";
constexpr auto MTA_MISSING = "MTA:SA nie jest zainstalowane. Sprawdzę teraz GTA:SA.";
constexpr auto SKIP_GTA_FOR_MTA = "MTA:SA jest już zainstalowane - pomijam instalację GTA:SA.";
constexpr auto SKIP_GTA_PRESENT = "GTA:SA jest już zainstalowane - pomijam archiwum.";
constexpr auto SKIP_MTA_COMPATIBLE = "MTA:SA 1.6 nie wymaga ponownej instalacji.";
constexpr auto WRONG_GTA_PACKAGE =
    "Etap GTA musi używać strategii RAR, celu ${GTA_INSTALL_DIR} i prefiksu GTA San Andreas.";

// The log line of one progress record.
std::string progress_line(std::string_view stage, std::string_view phase, std::string_view detail,
                          double item, double overall, std::uint64_t total) {
  // fmt prints doubles in their shortest round-trip form, which is why the expected logs hold
  // values like 16.666666666666664.
  return fmt::format("progress {} {} \"{}\" item={} overall={} total={}", stage, phase, detail,
                     item, overall, total);
}
// A short alias, so the expected logs stay readable.
const auto P = progress_line;

// "-" stands for a folder that was not detected.
std::string dir_text(const std::optional<fs::path>& dir) { return dir ? dir->string() : "-"; }

// What the substitute ports share: the computer they stand for, every call in order, and a
// script of reactions. Reactions fire one after another: each on the first call, after the one
// before it has fired, whose log line begins with its trigger.
struct FakeWorld {
  struct Reaction {
    std::string trigger;
    std::function<void()> effect;
    std::string failure;  // the call fails with this text when it is not empty
  };

  model::Manifest manifest;
  SystemInspection computer;
  std::deque<Reaction> script;
  std::vector<std::string> log;
  std::vector<ProgressUpdate> records;
  std::vector<ManifestReadyPayload> payloads;
  std::vector<InstallLocations> install_locations;
  const ApplicationState* state = nullptr;
  const InstallationEvents* events = nullptr;

  support::Status call(std::string line) {
    log.push_back(line);
    // Only the front reaction is tested, so reactions fire strictly in script order. An "inspect"
    // reaction queued behind an install reaction ignores every inspection before that install.
    if (script.empty() || !line.starts_with(script.front().trigger)) {
      return {};
    }
    // The reaction is popped before its effect runs, so an effect that throws has still been
    // consumed.
    const Reaction reaction = std::move(script.front());
    script.pop_front();
    if (reaction.effect) {
      reaction.effect();
    }
    if (!reaction.failure.empty()) {
      return support::failure(reaction.failure);
    }
    return {};
  }
};

class FakeManifestSource : public ManifestSource {
 public:
  explicit FakeManifestSource(FakeWorld& world) : world_(world) {}
  Result<model::Manifest> fetch_manifest(const std::string& manifest_url) override {
    // The reaction's failure text is returned as the fetch error.
    if (auto called = world_.call("fetch " + manifest_url); !called) {
      return support::failure(called.error());
    }
    return world_.manifest;
  }

 private:
  FakeWorld& world_;
};

class FakeInspector : public EnvironmentInspector {
 public:
  explicit FakeInspector(FakeWorld& world) : world_(world) {}
  SystemInspection inspect_environment() override {
    (void)world_.call("inspect");
    return world_.computer;
  }

 private:
  FakeWorld& world_;
};

class FakeInstaller : public ItemInstaller {
 public:
  explicit FakeInstaller(FakeWorld& world) : world_(world) {}
  Status install_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                      const InstallLocations& locations, ItemProgressContext context,
                      const std::atomic<bool>& cancel,
                      std::shared_ptr<InstallationEvents> events) override {
    // Checks that the run passes the state's own cancel flag and the events port it was given.
    EXPECT_EQ(&cancel, &world_.state->cancel);
    EXPECT_EQ(events.get(), world_.events);
    // Kept so that FullRunOfSixStages can check the folders of every install.
    world_.install_locations.push_back(locations);
    return world_.call(fmt::format("install {}/{} base={} stages={} index={}/{} gta={} mta={}",
                                   stage.id, item.id, context.overall_base, context.stage_count,
                                   context.item_index, context.item_count,
                                   dir_text(locations.gta_dir), dir_text(locations.mta_dir)));
  }
  Status verify_item_repository(const model::ManifestStage& stage, const model::ManifestItem& item,
                                const InstallLocations&) override {
    return world_.call(fmt::format("verify {}/{}", stage.id, item.id));
  }
  Status ensure_client_uuid(const InstallLocations&) override { return world_.call("uuid"); }

 private:
  FakeWorld& world_;
};

class FakeShortcutCreator : public ShortcutCreator {
 public:
  explicit FakeShortcutCreator(FakeWorld& world) : world_(world) {}
  Status create_shortcut(const std::string& name, const std::string& connect_url) override {
    return world_.call(fmt::format("shortcut {} {}", name, connect_url));
  }

 private:
  FakeWorld& world_;
};

class FakeEvents : public InstallationEvents {
 public:
  explicit FakeEvents(FakeWorld& world) : world_(world) {}
  Status manifest_ready(ManifestReadyPayload payload) override {
    // The line is built before `payload` is moved into the list.
    const auto line = fmt::format("manifest_ready {} {}", payload.release, payload.stages.size());
    world_.payloads.push_back(std::move(payload));
    return world_.call(line);
  }
  Status progress(ProgressUpdate update) override {
    // phase_word gives the phase's word for the line.
    const auto line = progress_line(update.stageId, phase_word(update.phase), update.detail,
                                    update.itemProgress, update.overallProgress, update.totalBytes);
    world_.records.push_back(std::move(update));
    return world_.call(line);
  }

 private:
  FakeWorld& world_;
};

// Stores the state and events pointers in the world for the installer's identity checks. The same
// events object also serves as the events port.
InstallationPorts make_ports(FakeWorld& world, const ApplicationState& state) {
  auto events = std::make_shared<FakeEvents>(world);
  world.state = &state;
  world.events = events.get();
  return {std::make_shared<FakeManifestSource>(world), std::make_shared<FakeInspector>(world),
          std::make_shared<FakeInstaller>(world), std::make_shared<FakeShortcutCreator>(world),
          events};
}

// Each listed file has size 1 and the hash text "sha256:".
model::RepositoryFile repository_file(std::string path) { return {std::move(path), 1, "sha256:"}; }

// The package of the "gta" stage: a Rar item run only when the game is missing, with a size of
// 100. Its one listed file makes the repository check include it.
model::ManifestItem gta_archive() {
  auto item = make_item("gta-archive", ItemCondition::GtaMissing,
                        InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas"}, 100);
  item.repository = {repository_file("gta_sa.exe")};
  return item;
}

// The three required stages with their packages: "gta" totals 105 bytes, "mta" 50.
model::Manifest three_stage_manifest(std::vector<model::ManifestStage> later_stages = {}) {
  // stages[1] is the "gta" stage and stages[2] the "mta" stage, as three_stage_manifest and
  // set_gta_package expect.
  auto manifest = make_manifest(std::move(later_stages));
  manifest.stages[1].items = {make_item("gta-readme", ItemCondition::Always,
                                        InstallStrategy::Copy{"${GTA_INSTALL_DIR}"}, 5),
                              gta_archive()};
  manifest.stages[2].items = {make_item("mta-setup", ItemCondition::MtaMissingOrOutdated,
                                        InstallStrategy::Executable{{"/S"}}, 50)};
  return manifest;
}

// Adds "mods" (10 + 20 + 30 + 40 = 100 bytes), "resources" (7) and a shortcut stage. Once both
// games are present, mod-gta and mod-mta are skipped by their conditions, so the full run installs
// mods items 0/2 and 1/2 only.
model::Manifest six_stage_manifest() {
  auto mod_always =
      make_item("mod-always", ItemCondition::Always, InstallStrategy::Zip{"${APP_DATA}"}, 10);
  mod_always.repository = {repository_file("a.lua")};
  auto mod_mta = make_item("mod-mta", ItemCondition::MtaMissingOrOutdated,
                           InstallStrategy::Zip{"${APP_DATA}"}, 30);
  mod_mta.repository = {repository_file("m.lua")};
  auto resources =
      make_item("res", ItemCondition::Always, InstallStrategy::Zip{"${MTA_RESOURCES}"}, 7);
  resources.repository = {repository_file("meta.xml"), repository_file("script.lua")};
  return three_stage_manifest({
      make_stage(
          "mods", StageAction::ProcessItems{},
          {mod_always,
           make_item("mod-gta", ItemCondition::GtaMissing, InstallStrategy::Zip{"${APP_DATA}"}, 20),
           mod_mta,
           make_item("mod-extra", ItemCondition::Always, InstallStrategy::Msi{{"/qn"}}, 40)}),
      make_stage("resources", StageAction::VerifyRepository{}, {resources}),
      make_stage("shortcut",
                 StageAction::DesktopShortcut{"Talvoren", "mtasa://play.talvoren.pl:22003"}),
  });
}

FakeWorld::Reaction becomes(std::string trigger, std::function<void(SystemInspection&)> change,
                            FakeWorld& world) {
  // `world` is captured by reference and `change` by copy, so the reaction changes the computer
  // the inspector reports from then on.
  return {std::move(trigger), [&world, change] { change(world.computer); }, ""};
}

void gta_installed(SystemInspection& computer) {
  computer.gtaInstalled = true;
  computer.gtaPath = "/games/gta";
}

void mta_compatible(SystemInspection& computer) {
  computer.mtaInstalled = true;
  computer.mtaCompatible = true;
  computer.mtaVersion = "1.6.0";
  computer.mtaPath = "/games/mta";
}

// Every call of a full run on a computer with nothing installed.
const std::vector<std::string> HAPPY_LOG = {
    fmt::format("fetch {}", URL),
    "manifest_ready 2026.12 6",
    "inspect",
    P("inspect", "checking", "Opis inspect", 0, 0, 0),
    "inspect",
    P("inspect", "verifying", MTA_MISSING, 0, 0, 0),
    "inspect",
    P("inspect", "complete", STAGE_OK, 100, 16.666666666666664, 0),
    P("gta", "checking", "Opis gta", 0, 16.666666666666664, 105),
    "install gta/gta-archive base=16.666666666666664 stages=6 index=0/1 gta=- mta=-",
    "inspect",
    "inspect",
    P("gta", "complete", STAGE_OK, 100, 33.33333333333333, 105),
    P("mta", "checking", "Opis mta", 0, 33.33333333333333, 50),
    "install mta/mta-setup base=33.33333333333333 stages=6 index=0/1 gta=/games/gta mta=-",
    "inspect",
    "inspect",
    P("mta", "complete", STAGE_OK, 100, 50, 50),
    P("mods", "checking", "Opis mods", 0, 50, 100),
    "install mods/mod-always base=50 stages=6 index=0/2 gta=/games/gta mta=/games/mta",
    "install mods/mod-extra base=50 stages=6 index=1/2 gta=/games/gta mta=/games/mta",
    "inspect",
    P("mods", "complete", STAGE_OK, 100, 66.66666666666666, 100),
    P("resources", "checking", "Opis resources", 0, 66.66666666666666, 7),
    // Every item that lists files, also the GTA:SA archive and the item skipped by its condition.
    "verify gta/gta-archive",
    "verify mods/mod-always",
    "verify mods/mod-mta",
    "verify resources/res",
    "inspect",
    P("resources", "complete", STAGE_OK, 100, 83.33333333333334, 7),
    P("shortcut", "checking", "Opis shortcut", 0, 83.33333333333334, 0),
    "shortcut Talvoren mtasa://play.talvoren.pl:22003",
    "inspect",
    P("shortcut", "complete", STAGE_OK, 100, 100, 0),
    "uuid",
    P("shortcut", "complete", FINISHED, 100, 100, 0),
};

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points LOCALAPPDATA into the temporary folder and unsets the program-folder variables. The
    // app data folder and the expected install folder then come from LOCALAPPDATA alone.
    env_.set("LOCALAPPDATA", (temp_ / "local").string());
    env_.unset("ProgramFiles(x86)");
    env_.unset("ProgramFiles");
    world_.manifest = six_stage_manifest();
  }

  support::Status run() {
    return run_installation_workflow(state_, make_ports(world_, state_), URL);
  }

  // The happy run's packages make GTA:SA and then MTA:SA appear.
  void install_games_on_demand() {
    // In script order: the game appears at its archive install, then the compatible client at its
    // setup.
    world_.script.push_back(becomes("install gta/gta-archive", gta_installed, world_));
    world_.script.push_back(becomes("install mta/mta-setup", mta_compatible, world_));
  }

  // The index of the first line of the full run, from `from` on, that begins with `prefix`.
  static std::size_t happy_index(std::string_view prefix, std::size_t from = 0) {
    // A prefix search, matching how a reaction's trigger is tested.
    for (std::size_t i = from; i < HAPPY_LOG.size(); ++i) {
      if (HAPPY_LOG[i].starts_with(prefix)) {
        return i;
      }
    }
    // Reports the failure and returns the last index, so the test continues.
    ADD_FAILURE() << "no call " << prefix << " in the full run";
    return HAPPY_LOG.size() - 1;
  }

  // Adds a reaction to the full run's script at its place in the run's order of calls.
  void add_to_happy_script(FakeWorld::Reaction reaction) {
    // Since only the script's front can fire, a reaction must sit at its place in call order. A
    // trigger at index 19 ("install mods/mod-always") goes after the reactions at 9 and 14.
    // Reactions with an equal index keep their order.
    const auto at = happy_index(reaction.trigger);
    const auto later = std::ranges::find_if(world_.script, [&](const FakeWorld::Reaction& other) {
      return happy_index(other.trigger) > at;
    });
    world_.script.insert(later, std::move(reaction));
  }

  testing::TempDir temp_;
  testing::ScopedEnvironment env_;
  ApplicationState state_;
  FakeWorld world_;
};

TEST_F(WorkflowTest, FullRunOfSixStages) {
  install_games_on_demand();
  // Setting the flag before the run checks that the run clears an old request instead of stopping
  // on it.
  state_.cancel.exchange(true);  // a request from before the run is dropped

  ASSERT_TRUE(run()) << run().error();
  EXPECT_EQ(world_.log, HAPPY_LOG);
  EXPECT_FALSE(state_.running.load());
  EXPECT_FALSE(state_.cancel.load());

  ASSERT_EQ(world_.payloads.size(), 1u);
  EXPECT_EQ(world_.payloads[0], (ManifestReadyPayload{"2026.12", world_.manifest.stages}));
  for (const auto& record : world_.records) {
    EXPECT_EQ(record.title, "Tytuł " + record.stageId);
    EXPECT_EQ(record.downloadedBytes, 0u);
    EXPECT_EQ(record.speedBytesPerSecond, 0u);
  }

  // The run is expected to create this folder under LOCALAPPDATA.
  const fs::path app_data = temp_ / "local" / "Talvoren";
  EXPECT_TRUE(fs::is_directory(app_data));
  ASSERT_FALSE(world_.install_locations.empty());
  for (const auto& locations : world_.install_locations) {
    EXPECT_EQ(locations.app_data_dir, app_data);
    EXPECT_EQ(locations.client_dir, app_data / "client");
    // With the program-folder variables unset, the expected install folder lies under
    // LOCALAPPDATA.
    EXPECT_EQ(locations.gta_install_dir, temp_ / "local" / "Rockstar Games" / "GTA San Andreas");
  }
}

// How a run ends when something happens at one call of the full run.
struct InterruptionCase {
  std::string name;
  std::string trigger;  // the call at which it happens
  // When false, the call fails with `result` as its text, so the expected error is the port's own
  // text.
  bool cancel;          // true: the cancel flag is set there; false: the call fails
  // Searched from the trigger's place on, so the expected log is the full run cut after that line.
  std::string last;     // the run's last call
  std::string result;
  friend void PrintTo(const InterruptionCase& c, std::ostream* os) { *os << c.name; }
};

class WorkflowInterruptionTest : public WorkflowTest,
                                 public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(WorkflowInterruptionTest, StopsAtOnceWithTheText) {
  const auto& param = GetParam();
  install_games_on_demand();
  FakeWorld::Reaction interruption{param.trigger, nullptr, ""};
  if (param.cancel) {
    // Only sets the flag. The call itself succeeds, and the run must notice the request at its
    // next check.
    interruption.effect = [this] { state_.cancel.exchange(true); };
  } else {
    interruption.failure = param.result;
  }
  add_to_happy_script(std::move(interruption));

  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), param.result);
  // CancelBeforeClientUuid: the trigger "shortcut " is at 31, and "progress shortcut complete" is
  // found at 33. The log ends before "uuid" at 34, so the flag is checked before the client UUID.
  const auto last = happy_index(param.last, happy_index(param.trigger));
  EXPECT_EQ(world_.log, std::vector<std::string>(HAPPY_LOG.begin(), HAPPY_LOG.begin() + last + 1));
  EXPECT_FALSE(state_.running.load());
}

// The text that the failing event calls return in these cases.
const std::string FAILED = "Zdarzenie nie zostało dostarczone.";

// Cancel cases show the run stops right after the call that set the flag. Failure cases show a
// failed call ends the run with its own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkflowInterruptionTest,
    ::testing::Values(
        InterruptionCase{"CancelBeforeStage", "progress gta complete", true,
                         "progress gta complete", CANCELLED},
        InterruptionCase{"CancelBeforeItem", "install mods/mod-always", true,
                         "install mods/mod-always", CANCELLED},
        InterruptionCase{"CancelBeforeClientUuid", "shortcut ", true, "progress shortcut complete",
                         CANCELLED},
        InterruptionCase{"ManifestReadyNotDelivered", "manifest_ready", false, "manifest_ready",
                         FAILED},
        InterruptionCase{"FindingNotDelivered", "progress inspect verifying", false,
                         "progress inspect verifying", FAILED},
        InterruptionCase{"StageStartNotDelivered", "progress mta checking", false,
                         "progress mta checking", FAILED},
        InterruptionCase{"StageEndNotDelivered", "progress mods complete", false,
                         "progress mods complete", FAILED},
        InterruptionCase{"FinalRecordNotDelivered", "progress shortcut complete \"Instalacja",
                         false, "progress shortcut complete \"Instalacja", FAILED},
        InterruptionCase{"ItemInstallFails", "install mods/mod-always", false,
                         "install mods/mod-always", "Pobieranie mod-always nie powiodło się."},
        InterruptionCase{"RepositoryCheckFails", "verify mods/mod-always", false,
                         "verify mods/mod-always", "Weryfikacja a.lua nie powiodła się: brak"},
        InterruptionCase{"ShortcutFails", "shortcut ", false, "shortcut ", "Permission denied"},
        InterruptionCase{"ClientUuidFails", "uuid", false, "uuid", "Brak UUID."}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorkflowTest, RefusalsBeforeTheStages) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::vector<std::string> log;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"fetch fails",
       [&] {
         // A failing fetch ends the run before anything else is called.
         world_.script.push_back({"fetch", nullptr, "Nie udało się pobrać manifestu: 404"});
       },
       {fmt::format("fetch {}", URL)},
       "Nie udało się pobrać manifestu: 404"},
      {"launcher too old",
       [&] { world_.manifest.minimumLauncherVersion = "1.2.0"; },
       {fmt::format("fetch {}", URL)},
       "Ta wersja launchera jest zbyt stara. Wymagana wersja: 1.2.0."},
      {"wrong stage order",
       [&] { std::swap(world_.manifest.stages[1], world_.manifest.stages[2]); },
       {fmt::format("fetch {}", URL)},
       "Manifest musi rozpoczynać się etapami inspect_mta, provision_gta, ensure_mta."},
      // The system's own answer, as mkdir gives it for the component in the way.
      {"data folder is a file",
       [&] {
         // A file stands where the data folder would go. The expected log shows the folder is made
         // after the first inspection and before any progress record.
         testing::write_file(temp_ / "local" / "Talvoren", "x");
         env_.set("LOCALAPPDATA", (temp_ / "local").string());
       },
       {fmt::format("fetch {}", URL), "manifest_ready 2026.12 6", "inspect"},
       "File exists (os error 17)"},
      {"data folder below a file",
       [&] {
         testing::write_file(temp_ / "file", "x");
         // LOCALAPPDATA itself names a file, so the folder below it cannot be made. The expected
         // text is the same.
         env_.set("LOCALAPPDATA", (temp_ / "file").string());
       },
       {fmt::format("fetch {}", URL), "manifest_ready 2026.12 6", "inspect"},
       "File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    // A fresh world for each case keeps the earlier logs and scripts out. state_ and env_ carry
    // over between cases.
    world_ = FakeWorld{};
    world_.manifest = six_stage_manifest();
    c.prepare();
    const auto result = run();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.result) << c.name;
    EXPECT_EQ(world_.log, c.log) << c.name;
    EXPECT_FALSE(state_.running.load()) << c.name;
  }
}

// The three required stages on different computers: what they find, skip, install or refuse.
struct OpeningCase {
  std::string name;
  SystemInspection computer;
  std::function<void(model::Manifest&)> change_manifest;
  // Reactions by trigger, each changing the computer; an empty change does nothing.
  std::vector<std::pair<std::string, std::function<void(SystemInspection&)>>> reactions;
  std::string finding;
  std::vector<std::string> after_gta_checking;  // the calls after the gta stage's start record
  std::string result;                           // empty: the run succeeds
  friend void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
};

class WorkflowOpeningTest : public WorkflowTest,
                            public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(WorkflowOpeningTest, FindsSkipsInstallsOrRefuses) {
  const auto& param = GetParam();
  // Three stages, so each one is a third of the overall progress.
  world_.manifest = three_stage_manifest();
  if (param.change_manifest) {
    param.change_manifest(world_.manifest);
  }
  world_.computer = param.computer;
  for (const auto& [trigger, change] : param.reactions) {
    world_.script.push_back(becomes(
        trigger, change ? change : [](SystemInspection&) {}, world_));
  }

  // The calls that all cases share, up to the "gta" stage's start record.
  std::vector<std::string> expected = {
      fmt::format("fetch {}", URL),
      "manifest_ready 2026.12 3",
      "inspect",
      P("inspect", "checking", "Opis inspect", 0, 0, 0),
      "inspect",
      P("inspect", "verifying", param.finding, 0, 0, 0),
      "inspect",
      P("inspect", "complete", STAGE_OK, 100, 33.33333333333333, 0),
      P("gta", "checking", "Opis gta", 0, 33.33333333333333, 105),
  };
  expected.insert(expected.end(), param.after_gta_checking.begin(), param.after_gta_checking.end());

  std::string result = param.result;
  const auto marker = result.find("<gta_install_dir>");
  if (marker != std::string::npos) {
    // The install folder depends on the temporary folder, so it is filled in here.
    result.replace(marker, std::string_view("<gta_install_dir>").size(),
                   (temp_ / "local" / "Rockstar Games" / "GTA San Andreas").string());
  }
  const auto outcome = run();
  // An empty text stands for success.
  EXPECT_EQ(outcome.has_value() ? "" : outcome.error(), result);
  EXPECT_EQ(world_.log, expected);
  EXPECT_FALSE(state_.running.load());
}

SystemInspection computer_with(std::initializer_list<void (*)(SystemInspection&)> changes) {
  SystemInspection computer;
  for (auto change : changes) {
    // Changes are applied in the order given.
    change(computer);
  }
  return computer;
}

SystemInspection outdated_mta(std::optional<std::string> version) {
  // MTA installed, but mtaCompatible is left at its default, unlike mta_compatible.
  SystemInspection computer;
  computer.mtaInstalled = true;
  computer.mtaVersion = std::move(version);
  computer.mtaPath = "/games/mta-old";
  return computer;
}

void set_gta_package(model::Manifest& manifest, InstallStrategy::Variant strategy) {
  // items[1] is the archive from gta_archive(). items[0] is the readme.
  manifest.stages[1].items[1].strategy.value = std::move(strategy);
}

// The skip record keeps item progress at 0. The stage then ends at 100, followed by the client
// UUID and the final record.
const std::vector<std::string> MTA_STAGE_SKIPPED = {
    P("mta", "checking", "Opis mta", 0, 66.66666666666666, 50),
    P("mta", "complete", SKIP_MTA_COMPATIBLE, 0, 66.66666666666666, 50),
    "inspect",
    P("mta", "complete", STAGE_OK, 100, 100, 50),
    "uuid",
    P("mta", "complete", FINISHED, 100, 100, 50),
};

std::vector<std::string> lines(std::vector<std::vector<std::string>> parts) {
  // Concatenates the parts in order.
  std::vector<std::string> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The "gta" stage skipped because the client is already present.
const auto GTA_STAGE_SKIPPED_FOR_MTA = std::vector<std::string>{
    P("gta", "complete", SKIP_GTA_FOR_MTA, 0, 33.33333333333333, 105),
    "inspect",
    P("gta", "complete", STAGE_OK, 100, 66.66666666666666, 105),
};

// The ensure_mta stage's start and its install, with the detected folders the install sees.
std::vector<std::string> mta_installed_after(std::string_view gta, std::string_view mta) {
  // The install sees the folders detected so far, "-" for none.
  return {
      P("mta", "checking", "Opis mta", 0, 66.66666666666666, 50),
      fmt::format("install mta/mta-setup base=66.66666666666666 stages=3 index=0/1 gta={} mta={}",
                  gta, mta),
      "inspect",
  };
}

const std::vector<std::string> MTA_STAGE_ENDS = {
    "inspect",
    P("mta", "complete", STAGE_OK, 100, 100, 50),
    "uuid",
    P("mta", "complete", FINISHED, 100, 100, 50),
};

const std::vector<std::string> GTA_ARCHIVE_INSTALLED = {
    "install gta/gta-archive base=33.33333333333333 stages=3 index=0/1 gta=- mta=-",
    "inspect",
};

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkflowOpeningTest,
    ::testing::Values(
        OpeningCase{"CompatibleMta",
                    computer_with({gta_installed, mta_compatible}),
                    nullptr,
                    {},
                    "MTA:SA 1.6.0 jest zainstalowane i zgodne.",
                    lines({GTA_STAGE_SKIPPED_FOR_MTA, MTA_STAGE_SKIPPED}),
                    ""},
        OpeningCase{"CompatibleMtaWithoutVersion",
                    [] {
                      auto computer = computer_with({mta_compatible});
                      // Without a version, the finding names the required version "1.6".
                      computer.mtaVersion.reset();
                      return computer;
                    }(),
                    nullptr,
                    {},
                    "MTA:SA 1.6 jest zainstalowane i zgodne.",
                    lines({GTA_STAGE_SKIPPED_FOR_MTA, MTA_STAGE_SKIPPED}),
                    ""},
        // An installed MTA:SA alone lets both the GTA:SA skip and the MTA:SA install go ahead.
        OpeningCase{"OutdatedMtaWithoutGta",
                    outdated_mta("1.5"),
                    nullptr,
                    {{"install mta/mta-setup", mta_compatible}},
                    "Wykryto MTA:SA 1.5 - wymagana jest wersja 1.6.",
                    lines({GTA_STAGE_SKIPPED_FOR_MTA, mta_installed_after("-", "/games/mta-old"),
                           MTA_STAGE_ENDS}),
                    ""},
        OpeningCase{"MtaOfUnknownVersionNotCompatibleAfterInstall",
                    outdated_mta(std::nullopt),
                    nullptr,
                    {},
                    "Wykryto MTA:SA nieznana - wymagana jest wersja 1.6.",
                    lines({GTA_STAGE_SKIPPED_FOR_MTA, mta_installed_after("-", "/games/mta-old")}),
                    "Po instalacji nie wykryto zgodnej wersji MTA:SA 1.6."},
        OpeningCase{"GtaOnly",
                    computer_with({gta_installed}),
                    nullptr,
                    {{"install mta/mta-setup", mta_compatible}},
                    MTA_MISSING,
                    lines({{P("gta", "complete", SKIP_GTA_PRESENT, 0, 33.33333333333333, 105),
                            "inspect", P("gta", "complete", STAGE_OK, 100, 66.66666666666666, 105)},
                           mta_installed_after("/games/gta", "-"),
                           MTA_STAGE_ENDS}),
                    ""},
        OpeningCase{
            "GtaPackageMayTargetUserGames",
            {},
            [](model::Manifest& m) {
              // A ${USER_GAMES} destination is accepted as well.
              set_gta_package(m, InstallStrategy::Rar{"${USER_GAMES}", "GTA San Andreas"});
            },
            {{"install gta/gta-archive", gta_installed}, {"install mta/mta-setup", mta_compatible}},
            MTA_MISSING,
            lines({GTA_ARCHIVE_INSTALLED,
                   {"inspect", P("gta", "complete", STAGE_OK, 100, 66.66666666666666, 105)},
                   mta_installed_after("/games/gta", "-"),
                   MTA_STAGE_ENDS}),
            ""},
        OpeningCase{"GtaPackageMustBeRar",
                    {},
                    [](model::Manifest& m) {
                      // Any strategy but Rar is refused before anything is installed.
                      set_gta_package(m, InstallStrategy::Zip{"${GTA_INSTALL_DIR}"});
                    },
                    {},
                    MTA_MISSING,
                    {},
                    WRONG_GTA_PACKAGE},
        OpeningCase{
            "GtaPackageDestinationIsTheWholePlaceholder",
            {},
            [](model::Manifest& m) {
              // The destination must be exactly the placeholder, with nothing after it.
              set_gta_package(m, InstallStrategy::Rar{"${GTA_INSTALL_DIR}/GTA", "GTA San Andreas"});
            },
            {},
            MTA_MISSING,
            {},
            WRONG_GTA_PACKAGE},
        OpeningCase{
            "GtaPackagePrefixIsCaseSensitive",
            {},
            [](model::Manifest& m) {
              // The prefix is compared case-sensitively.
              set_gta_package(m, InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "gta san andreas"});
            },
            {},
            MTA_MISSING,
            {},
            WRONG_GTA_PACKAGE},
        OpeningCase{
            "GtaPackageMissing",
            {},
            [](model::Manifest& m) { m.stages[1].items[1].condition = ItemCondition::Always; },
            {},
            MTA_MISSING,
            {},
            "Etap gta nie zawiera wymaganego pakietu."},
        OpeningCase{"GtaNotFoundAfterArchive",
                    {},
                    nullptr,
                    {},
                    MTA_MISSING,
                    GTA_ARCHIVE_INSTALLED,
                    "Archiwum GTA:SA nie zawiera gta_sa.exe w katalogu <gta_install_dir>."},
        OpeningCase{"MtaNeedsGtaOrMta",
                    {},
                    nullptr,
                    // GTA:SA shows up after its archive but is gone again at the stage's end.
                    {{"install gta/gta-archive", gta_installed},
                     {"inspect", nullptr},
                     {"inspect", [](SystemInspection& c) { c = {}; }}},
                    MTA_MISSING,
                    lines({GTA_ARCHIVE_INSTALLED,
                           {"inspect", P("gta", "complete", STAGE_OK, 100, 66.66666666666666, 105),
                            P("mta", "checking", "Opis mta", 0, 66.66666666666666, 50)}}),
                    "Nie można zainstalować MTA:SA bez przygotowanej instalacji GTA:SA."},
        OpeningCase{"MtaPackageMissing",
                    computer_with({gta_installed}),
                    [](model::Manifest& m) { m.stages[2].items.clear(); },
                    {},
                    MTA_MISSING,
                    {P("gta", "complete", SKIP_GTA_PRESENT, 0, 33.33333333333333, 105), "inspect",
                     P("gta", "complete", STAGE_OK, 100, 66.66666666666666, 105),
                     P("mta", "checking", "Opis mta", 0, 66.66666666666666, 0)},
                    "Etap mta nie zawiera wymaganego pakietu."}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorkflowTest, PortThatThrowsStillReleasesRunning) {
  // Throws at calls from several parts of the run, from the fetch to the final record.
  for (const std::string trigger : {"fetch", "inspect", "install mods/mod-extra", "uuid",
                                    "progress shortcut complete \"Instalacja"}) {
    // A fresh world per trigger. state_ is shared, so each round also checks that the flag from
    // the one before was released.
    world_ = FakeWorld{};
    world_.manifest = six_stage_manifest();
    install_games_on_demand();
    // Placed in call order among the game reactions, so those before it still fire.
    add_to_happy_script({trigger, [] { throw std::runtime_error("port broke"); }, ""});
    EXPECT_THROW((void)run(), std::runtime_error) << trigger;
    EXPECT_FALSE(state_.running.load()) << trigger;
    // The thrown call was logged first, so it is the last line.
    EXPECT_TRUE(world_.log.back().starts_with(trigger)) << trigger;
  }
}

TEST_F(WorkflowTest, SecondStartWhileRunningChangesNothing) {
  // Both flags are set as a run in progress would leave them.
  state_.running.exchange(true);
  state_.cancel.exchange(true);
  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Instalacja już trwa.");
  // No port is called, and neither flag is changed, so a refused start leaves the running run and
  // its cancel request as they were.
  EXPECT_TRUE(world_.log.empty());
  EXPECT_TRUE(state_.running.load());
  EXPECT_TRUE(state_.cancel.load());
}

TEST_F(WorkflowTest, OfTwoRunsStartedTogetherExactlyOneIsRefused) {
  // Repeated to catch a race that only shows now and then.
  for (int round = 0; round < 20; ++round) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Both computers have both games, so each run is three stages that install nothing. Each fetch
    // blocks until `released` is set.
    FakeWorld worlds[2];
    for (auto& world : worlds) {
      world.manifest = three_stage_manifest();
      world.computer = computer_with({gta_installed, mta_compatible});
      world.script.push_back({"fetch", [released] { released.wait(); }, ""});
    }
    // Both runs share state_, and with it the running flag.
    const InstallationPorts ports[2] = {make_ports(worlds[0], state_),
                                        make_ports(worlds[1], state_)};
    support::Status results[2];
    std::latch start(2);
    // Counts runs that have returned. It starts at 0.
    std::counting_semaphore<2> finished(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        // The latch releases both threads together, so their starts race.
        start.arrive_and_wait();
        results[i] = run_installation_workflow(state_, ports[i], URL);
        finished.release();
      });
    }

    // The refused run ends while the other waits in its fetch. The deadline is there only so
    // that a broken flag fails the test instead of hanging it.
    const bool one_ended = finished.try_acquire_for(std::chrono::seconds(60));
    // The running run is still inside its fetch, so the flag must still be set.
    EXPECT_TRUE(state_.running.load());
    // Lets the running run continue past its fetch.
    release.set_value();
    for (auto& thread : threads) {
      thread.join();
    }
    // Asserted only after the joins, because returning from the test with joinable threads would
    // end the process.
    ASSERT_TRUE(one_ended) << "neither run was refused";

    // Exactly one run is expected to fail, and whichever did is the refused one.
    const int refused = !results[0].has_value() ? 0 : 1;
    ASSERT_FALSE(results[refused].has_value());
    EXPECT_EQ(results[refused].error(), "Instalacja już trwa.");
    EXPECT_TRUE(results[1 - refused].has_value()) << "the other run goes on to its end";
    EXPECT_TRUE(worlds[refused].log.empty());
    // The accepted run ends with the final record of the three-stage run.
    EXPECT_EQ(worlds[1 - refused].log.back(), P("mta", "complete", FINISHED, 100, 100, 50));
    EXPECT_FALSE(state_.running.load());
  }
}

}  // namespace
}  // namespace talvoren::application
