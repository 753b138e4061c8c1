// Whole runs of the launcher as the page starts them: the command dispatcher with the launcher's
// real adapters, against the demo server, in a sandbox of the test's own; no window. Built only
// in a demo build, whose manifest key and extra CA are the demo world's.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "platform/environment.hpp"
#include "presentation/commands.hpp"
#include "presentation/launcher_adapters.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "world/packages.hpp"
#include "world/server.hpp"
#include "world/world.hpp"

namespace talvoren::demo {
namespace {

using support::json::string_value;
using namespace std::chrono_literals;
using testing::read_file;

// The detail the last progress record of a complete run must carry; both runs of the first test
// compare it against the final record's detail.
constexpr std::string_view FINAL_NOTE =
    "Instalacja i weryfikacja zakończone. Skrót Talvoren znajduje się na pulpicie.";

// One "launcher-progress" payload, as far as the tests look at it.
struct Progress {
  std::string stage_id;
  std::string phase;
  std::string detail;
};

// Reads the payload key by key. Keys "stageId", "phase" and "detail" fill the fields; any other
// key's value is skipped. A value that does not read as a string leaves its field empty. A payload
// that does not open as an object, or a value that cannot be skipped, fails the test through
// EXPECT but still returns whatever record was read.
Progress read_progress(std::string_view payload) {
  Progress progress;
  support::json::Reader reader(payload);
  EXPECT_TRUE(reader.begin_object("a progress record").has_value()) << payload;
  for (;;) {
    auto key = reader.next_key();
    // Stops when next_key fails or reports that no key follows.
    if (!key || !*key) break;
    // Picks the field to fill so that one read serves all three keys; nullptr marks a key the
    // tests ignore.
    std::string* field = **key == "stageId" ? &progress.stage_id
                         : **key == "phase" ? &progress.phase
                         : **key == "detail" ? &progress.detail
                                             : nullptr;
    if (field == nullptr) {
      EXPECT_TRUE(reader.skip_value().has_value());
    } else {
      *field = reader.read_string().value_or("");
    }
  }
  return progress;
}

// The page's side of one run: its call, the answer and the events it receives.
class Page final {
 public:
  // resolved is true when the request was resolved and false when it was rejected. The default
  // value, false with empty json, is what wait_for_answer returns on timeout.
  struct Answer {
    bool resolved = false;
    std::string json;
  };

  // Stores the answer under the lock and wakes every waiter; a later answer replaces an earlier
  // one.
  void answer(bool resolved, std::string json) {
    const std::scoped_lock lock(mutex_);
    answer_ = Answer{resolved, std::move(json)};
    changed_.notify_all();
  }
  // Only progress events are parsed and kept, but any event wakes the waiters.
  void event(std::string_view name, std::string payload) {
    const std::scoped_lock lock(mutex_);
    if (name == presentation::PROGRESS_EVENT) progress_.push_back(read_progress(payload));
    changed_.notify_all();
  }

  // Waits for the answer of the run; a whole demo run takes seconds.
  Answer wait_for_answer() {
    std::unique_lock lock(mutex_);
    // The predicate makes the wait hold up against spurious wakeups and against an answer that
    // came before the wait began.
    if (!changed_.wait_for(lock, 5min, [&] { return answer_.has_value(); })) {
      ADD_FAILURE() << "the run did not end";
      return {};
    }
    return *answer_;
  }
  // Waits until a progress record satisfies `wanted`.
  bool wait_for_progress(const std::function<bool(const Progress&)>& wanted) {
    std::unique_lock lock(mutex_);
    // The wait also wakes when the answer arrives, so a run that ends early does not hold the test
    // for two minutes. The result is true only if a matching record was seen while no answer had
    // come. A matching record together with an answer still gives false.
    return changed_.wait_for(lock, 2min, [&] {
      for (const auto& each : progress_) {
        if (wanted(each)) return true;
      }
      return answer_.has_value();
    }) && !answer_.has_value();
  }
  // Returns a copy, so the caller reads it without the lock while events keep arriving.
  std::vector<Progress> progress() {
    const std::scoped_lock lock(mutex_);
    return progress_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> answer_;
  std::vector<Progress> progress_;
};

class PageRequest final : public presentation::CommandRequest {
 public:
  PageRequest(std::string command, std::string arguments, Page& page)
      : command_(std::move(command)), arguments_(std::move(arguments)), page_(page) {}
  std::string_view command() const override { return command_; }
  std::string_view arguments() const override { return arguments_; }
  // resolve and reject both end in Page::answer, differing only in the resolved flag.
  void resolve(std::string json) override { page_.answer(true, std::move(json)); }
  void reject(std::string json) override { page_.answer(false, std::move(json)); }

 private:
  std::string command_;
  std::string arguments_;
  Page& page_;
};

class PageChannel final : public presentation::EventChannel {
 public:
  explicit PageChannel(Page& page) : page_(page) {}
  // Every event goes to the page, and emit always reports success.
  support::Status emit(std::string_view event, std::string payload_json) override {
    page_.event(event, std::move(payload_json));
    return {};
  }

 private:
  Page& page_;
};

class WholeRunTest : public ::testing::Test {
 protected:
  // sandbox_ is built from temp_, which is declared before it and so already exists. Failures
  // throw, and gtest reports the throw as a failed test. The sandbox's variables go into
  // environment_, and the proxy variables are unset so that no proxy setting of the test's own
  // environment sits between the run and the demo server.
  WholeRunTest() : sandbox_(temp_ / "sandbox") {
    auto world = load_world(TALVOREN_DEMO_WORLD_DIR);
    if (!world) throw std::runtime_error(world.error());
    // world_ is optional only so that load_world's result can be moved in here, after its error is
    // checked.
    world_.emplace(std::move(*world));
    if (!sandbox_.create(true)) throw std::runtime_error("cannot create the sandbox");
    for (const auto& [name, value] : sandbox_.environment()) environment_.set(name, value);
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      environment_.unset(name);
    }
  }

  // Starts the demo server for the ending; its packages are written anew into the sandbox.
  void serve(Ending ending) {
    // Stops any earlier server before starting the next, so a test can serve several endings in
    // turn.
    server_.reset();
    auto server = DemoServer::start(*world_, sandbox_,
                                    {ending, 0, [this](std::string_view line) {
                                       // Each log line is appended under requests_mutex_, which
                                       // requests() also takes.
                                       const std::scoped_lock lock(requests_mutex_);
                                       requests_.emplace_back(line);
                                     }});
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
  }

  // The page's "run_installation" call, answered when the run ends; the page may act meanwhile.
  Page::Answer run(Page& page, const std::function<void()>& meanwhile = {}) {
    std::string arguments;
    {
      // The inner block ends the writer before arguments is used, so the text holds one whole
      // object {"manifestUrl": …}.
      support::json::ObjectWriter object(arguments);
      support::json::write_string(object.key("manifestUrl"), server_->manifest_url());
    }
    std::unique_ptr<presentation::CommandRequest> request =
        std::make_unique<PageRequest>("run_installation", arguments, page);
    // dispatch_command only accepts the call. The answer comes later through the page, and
    // meanwhile runs on the test's thread while the run goes on.
    EXPECT_TRUE(presentation::dispatch_command(request, context(page)));
    if (meanwhile) meanwhile();
    return page.wait_for_answer();
  }

  // The page's "cancel_installation" call, answered at once with null.
  void cancel() {
    // The cancel uses a Page of its own, so its null answer cannot be taken for the run's answer.
    Page page;
    std::unique_ptr<presentation::CommandRequest> request =
        std::make_unique<PageRequest>("cancel_installation", "{}", page);
    EXPECT_TRUE(presentation::dispatch_command(request, context(page)));
    EXPECT_EQ(page.wait_for_answer().json, "null");
  }

  presentation::CommandContext context(Page& page) {
    // Every context shares state_, which is how a cancel dispatched with another page reaches a
    // run started earlier. The channel and the adapters are new for each call.
    return {state_, std::make_shared<PageChannel>(page), std::make_shared<presentation::LauncherAdapters>()};
  }

  std::vector<std::string> requests() {
    const std::scoped_lock lock(requests_mutex_);
    return requests_;
  }

  std::filesystem::path gta() const { return sandbox_.program_files_x86() / "Rockstar Games" / "GTA San Andreas"; }
  std::filesystem::path mta() const { return sandbox_.program_files_x86() / "MTA San Andreas 1.6"; }
  std::filesystem::path uuid() const {
    return mta() / "mods" / "deathmatch" / "priv" / "B935F1" / "TLVR-Core" / "uuid";
  }

  // Whatever the ending, no temporary download is left behind.
  void expect_no_temporary_file() const {
    std::error_code error;
    // A downloads folder that does not exist counts as nothing left behind; the error_code keeps
    // exists from throwing.
    if (!std::filesystem::exists(sandbox_.downloads(), error)) return;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox_.downloads())) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
  }

  testing::ScopedEnvironment environment_;
  testing::TempDir temp_;
  Sandbox sandbox_;
  std::optional<World> world_;
  application::ApplicationState state_;
  std::mutex requests_mutex_;
  std::vector<std::string> requests_;
  // Last, so that it stops before what its log writes into goes away.
  std::unique_ptr<DemoServer> server_;
};

// A record counts only when its stage, phase and detail all match exactly.
bool has(const std::vector<Progress>& records, std::string_view stage, std::string_view phase,
         std::string_view detail) {
  for (const auto& each : records) {
    if (each.stage_id == stage && each.phase == phase && each.detail == detail) return true;
  }
  return false;
}

TEST_F(WholeRunTest, AFreshComputerEndsReadyToPlayAndASecondRunSkipsWhatIsInstalled) {
  serve(Ending::Complete);
  Page first;
  const auto answer = run(first);
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.json, "null");

  // GTA:SA from the archive, MTA:SA 1.6 from its installer, and what the later stages put in place.
  const auto& manifest = server_->packages().manifest;
  // Every file the repository of the first item of stage 1 lists must be under the GTA:SA folder
  // with its listed size.
  for (const auto& file : manifest.stages[1].items[0].repository) {
    EXPECT_EQ(std::filesystem::file_size(gta() / file.path), file.size) << file.path;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(mta() / "Multi Theft Auto.exe"));
  for (const auto& file : manifest.stages[4].items[0].repository) {
    EXPECT_EQ(std::filesystem::file_size(mta() / "mods" / "deathmatch" / "resources" / file.path), file.size)
        << file.path;
  }
  EXPECT_EQ(read_file(mta() / "MTA" / "config" / "talvoren-servers.xml"),
            read_file(sandbox_.served() / "talvoren-servers.xml"));
  EXPECT_TRUE(std::filesystem::is_regular_file(sandbox_.local_app_data() / "Talvoren" / "voice" / "TalvorenVoice.exe"));
  const std::string id = read_file(uuid());
  // 36 characters is the text form of a UUID. Index 14 is its version digit: 8 hex digits, a dash,
  // 4 more, a dash, then the version. '7' means a version-7 UUID.
  ASSERT_EQ(id.size(), 36U);
  EXPECT_EQ(id[14], '7');
  // The shortcut is compared byte for byte, CRLF line ends included, with its icon taken from the
  // running test executable.
  EXPECT_EQ(read_file(sandbox_.desktop() / "Talvoren_RP.url"),
            "[InternetShortcut]\r\nURL=" + std::string(names::CONNECT_URL) + "\r\nIconFile=" +
                platform::current_executable_path().value().string() + "\r\nIconIndex=0\r\n");
  const auto records = first.progress();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().stage_id, "shortcut");
  EXPECT_EQ(records.back().phase, "complete");
  EXPECT_EQ(records.back().detail, FINAL_NOTE);
  expect_no_temporary_file();

  // Again on the same computer: GTA:SA and MTA:SA are left alone, the identifier is kept.
  serve(Ending::Complete);
  const auto before = requests().size();
  Page second;
  const auto again = run(second);
  ASSERT_TRUE(again.resolved) << again.json;
  EXPECT_EQ(again.json, "null");
  const auto later = second.progress();
  EXPECT_TRUE(has(later, "gta", "complete", "MTA:SA jest już zainstalowane - pomijam instalację GTA:SA."));
  EXPECT_TRUE(has(later, "mta", "complete", "MTA:SA 1.6 nie wymaga ponownej instalacji."));
  EXPECT_EQ(read_file(uuid()), id);
  const auto served = requests();
  // No request of the second run may name the GTA:SA archive or the MTA:SA installer.
  for (std::size_t i = before; i < served.size(); ++i) {
    EXPECT_EQ(served[i].find("gta-sa.rar"), std::string::npos) << served[i];
    EXPECT_EQ(served[i].find("mta-sa-1.6-setup.exe"), std::string::npos) << served[i];
  }
  expect_no_temporary_file();
}

struct EndingCase {
  Ending ending;
  std::string message;
};

class WholeRunEndingTest : public WholeRunTest, public ::testing::WithParamInterface<EndingCase> {};

// A rejected run answers with its message as a JSON string, which string_value builds for the
// comparison.
TEST_P(WholeRunEndingTest, EndsWithItsMessageAndLeavesNoTemporaryFile) {
  serve(GetParam().ending);
  Page page;
  const auto answer = run(page);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.json, string_value(GetParam().message));
  expect_no_temporary_file();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WholeRunEndingTest,
    ::testing::Values(
        EndingCase{Ending::WrongDigest, "Suma kontrolna SHA-256 jest nieprawidłowa."},
        EndingCase{Ending::CutDownload, "Błąd połączenia podczas pobierania gta-sa: request or response body error"},
        EndingCase{Ending::TamperedInstaller, "Podpis cyfrowy ma status: NotSigned."}),
    [](const ::testing::TestParamInfo<EndingCase>& info) {
      // gtest names allow only letters, digits and underscores, so dashes are dropped:
      // "wrong-digest" becomes "wrongdigest".
      std::string name(ending_word(info.param.ending));
      std::erase(name, '-');
      return name;
    });

// While data trickles in, and while the server sends nothing at all.
TEST_F(WholeRunTest, CancellingMidDownloadEndsAsCancelledAndRemovesThePartialFile) {
  // Both endings run in one test in turn, and SCOPED_TRACE labels each failure with its ending.
  for (const Ending ending : {Ending::SlowDownload, Ending::StalledDownload}) {
    SCOPED_TRACE(ending_word(ending));
    serve(ending);
    Page page;
    const auto answer = run(page, [&] {
      if (ending == Ending::StalledDownload) {
        // Half the archive arrives at once and no record may follow it: the file on disk tells.
        const auto half = server_->packages().manifest.stages[1].items[0].size / 2;
        ASSERT_TRUE(testing::wait_for_file_of_size(sandbox_.downloads(), half));
      } else {
        // For the slow download, the first downloading record of the gta stage shows that data is
        // arriving.
        ASSERT_TRUE(page.wait_for_progress([](const Progress& record) {
          return record.stage_id == "gta" && record.phase == "downloading";
        }));
      }
      cancel();
    });
    EXPECT_FALSE(answer.resolved);
    // A cancelled run is rejected with this message, the GTA:SA executable is never put in place,
    // and the partial download is gone.
    EXPECT_EQ(answer.json, string_value("Instalacja została anulowana."));
    EXPECT_FALSE(std::filesystem::exists(gta() / "gta_sa.exe"));
    expect_no_temporary_file();
  }
}

}  // namespace
}  // namespace talvoren::demo
