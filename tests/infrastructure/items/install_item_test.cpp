/*
 * Exercises install_item of ItemInstallerAdapter against a local HTTPS server whose certificate
 * comes from a shared TestCa, which the installer is told to trust. Each test builds a manifest
 * item pointing at the server, runs the install into a temporary app-data folder, and checks the
 * result, the installed files, the progress events and that the downloads folder is left empty.
 * The fixture's members are shared state: the cancel flag, the recorded events and the paths all
 * carry over between calls within one test. On Windows a recording installer checks that a running
 * executable download stays locked until its run ends.
 */
#include "infrastructure/items/item_installer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "common/archive_writers.hpp"
#include "common/https_server.hpp"
#include "common/integrity_text.hpp"
#include "common/manifest_builders.hpp"
#include "common/recording_events.hpp"
#include "common/result_text.hpp"
#include "common/scoped_environment.hpp"
#include "common/signature_catalog.hpp"
#include "common/temp_dir.hpp"
#include "common/test_ca.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using application::ProgressPhase;
using model::InstallStrategy;
using testing::error_text;
using testing::HttpsServer;
using testing::RecordingEvents;
using testing::TempDir;
using testing::TestCa;

// install_item through the port: the download, the install step and the removal of the download.
class InstallItem : public ::testing::Test {
 protected:
  // One CA serves the whole suite; every server and every adapter made by install() uses it, so
  // the installer accepts the test servers' certificates.
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  // Writes a zip with a single entry and reads its bytes back, so the servers send exactly these
  // bytes and zip_item can give their integrity and size.
  InstallItem() {
    testing::write_zip(temp_ / "mods.zip", {testing::file_entry("cars/car.txd", "car")});
    archive_ = testing::read_file(temp_ / "mods.zip");
    // The "${APP_DATA}" in the zip target resolves to this folder: the first test finds the entry
    // under app_data_dir/mods.
    locations_.app_data_dir = temp_ / "data";
  }

  // The item's declared size and integrity both come from archive_, so a server that sends
  // archive_ unchanged passes verification.
  model::ManifestItem zip_item(const HttpsServer& server) {
    auto made = testing::make_item("mody", model::ItemCondition::Always, InstallStrategy::Zip{"${APP_DATA}\\mods"},
                                   archive_.size());
    made.url = server.url("/mods.zip");
    made.integrity = testing::integrity_of(archive_);
    return made;
  }

  // A new adapter per call, but stage_, locations_, cancel_ and events_ are the fixture's, so a
  // second call in one test sees the same cancel flag and appends to the same events.
  support::Status install(const model::ManifestItem& item) {
    ItemInstallerAdapter installer(ca_->ca_pem());
    return installer.install_item(stage_, item, locations_, {25.0, 4, 1, 3}, cancel_, events_);
  }

  // Nothing is left in the downloads folder (none at all counts too).
  bool downloads_empty() const { return !fs::exists(downloads_) || fs::is_empty(downloads_); }

  static TestCa* ca_;
  TempDir temp_;
  // Initialised from temp_, which works only because temp_ is declared above it; members are built
  // in declaration order.
  fs::path downloads_ = temp_ / "data" / "downloads";
  model::ManifestStage stage_ = testing::make_stage("mods", model::StageAction::ProcessItems{});
  std::atomic<bool> cancel_{false};
  std::string archive_;
  application::InstallLocations locations_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
};

TestCa* InstallItem::ca_ = nullptr;

// The progress updates must be exactly these three phases in this order, with nothing repeated or
// added.
TEST_F(InstallItem, DownloadsInstallsAndRemovesTheDownload) {
  HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(archive_, "application/zip");
  });
  ASSERT_TRUE(install(zip_item(server)));
  EXPECT_EQ(testing::read_file(locations_.app_data_dir / "mods" / "cars" / "car.txd"), "car");
  EXPECT_TRUE(downloads_empty());
  std::vector<ProgressPhase> phases;
  for (const auto& update : events_->updates()) phases.push_back(update.phase);
  EXPECT_EQ(phases, (std::vector{ProgressPhase::Downloading, ProgressPhase::Verifying, ProgressPhase::Installing}));
}

TEST_F(InstallItem, AFailedInstallStepStillRemovesTheDownload) {
  HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(archive_, "application/zip");
  });
  auto item = zip_item(server);
  // Only the expected hash changes; the server still sends the real archive, so the download
  // succeeds and the install step then fails at verification.
  item.integrity = testing::integrity_of("something else");
  EXPECT_EQ(error_text(install(item)), "Suma kontrolna SHA-256 jest nieprawidłowa.");
  // The folder exists, so the download was written, and is empty, so the failed run still removed
  // it.
  EXPECT_TRUE(fs::exists(downloads_));
  EXPECT_TRUE(downloads_empty());
}

// The first call fails on the cancel flag; the second, with cancel still set, fails on the
// plain-HTTP URL, so URL validation runs before the cancel check. Neither call reaches the server
// or creates the downloads folder.
TEST_F(InstallItem, ACancelSetBeforeTheCallComesAfterValidationAndBeforeAnyRequest) {
  HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(archive_, "application/zip");
  });
  cancel_.store(true);
  auto item = zip_item(server);
  EXPECT_EQ(error_text(install(item)), "Instalacja została anulowana.");
  item.url = "http://127.0.0.1/mods.zip";
  EXPECT_EQ(error_text(install(item)), "Element mody nie używa HTTPS.");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(downloads_));
}

#ifdef _WIN32
// Held from its check to the end of its run: the installer itself, another process, tries to
// write, rename and delete the file it was started from, and each is refused with
// ERROR_SHARING_VIOLATION (unheld, a running image refuses writing alone: rename succeeds and
// delete gives ERROR_ACCESS_DENIED); once the run has ended the download is removed all the same.
TEST_F(InstallItem, ARunningInstallerCannotBeSwappedAndIsRemovedAfterItsRun) {
  const std::string installer = testing::read_file(TALVOREN_RECORDING_INSTALLER);
  const fs::path recorded = temp_ / "recorded";
  testing::ScopedEnvironment environment;
  testing::SignatureCatalog catalog(temp_ / "catalog.json");
  // Trust is granted to the file described by this catalog entry; the item's authenticode policy
  // below demands the same thumbprint and the matching publisher name.
  const std::string thumbprint = "AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12";
  testing::write_file(temp_ / "signed.exe", installer);
  catalog.add(temp_ / "signed.exe", {"Valid", thumbprint, "CN=Talvoren Studio, O=Talvoren Studio, C=PL", {}});
  // The demo bin directory goes first on PATH, so programs looked up by name are found there
  // before any system copy.
  environment.set("PATH", testing::path_with_first(testing::demo_bin_directory()));
  environment.set("TALVOREN_SIGNATURE_CATALOG", support::display_path(catalog.path()));
  environment.set("TALVOREN_RECORD_FILE", support::display_path(recorded));
  environment.set("TALVOREN_RECORD_SWAP_ATTEMPTS", "1");
  // Unset so the recording installer uses its default exit code and the install is reported as a
  // success.
  environment.unset("TALVOREN_RECORD_EXIT_CODE");
  HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(installer, "application/octet-stream");
  });
  auto item = testing::make_item("narzędzia", model::ItemCondition::Always, InstallStrategy::Executable{{"/S"}},
                                 installer.size());
  item.url = server.url("/setup.exe");
  item.integrity = testing::integrity_of(installer);
  item.authenticode = model::AuthenticodePolicy{thumbprint, "Talvoren Studio"};

  const auto installed = install(item);
  ASSERT_TRUE(installed) << error_text(installed);
  // Its own path, its one argument, then the three attempts.
  std::vector<std::string> lines;
  const std::string record = testing::read_file(recorded);
  // Splits the record on newlines; a last piece with no newline after it is dropped, so only
  // complete lines are counted.
  for (std::size_t start = 0, end; (end = record.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(record.substr(start, end - start));
  }
  // Five lines: the path it ran from, the "/S" argument, and one line for each of the three swap
  // attempts.
  ASSERT_EQ(lines.size(), 5u) << record;
  const fs::path started = support::path_from_utf8(lines[0]);
  // fs::equivalent compares the files themselves, so differences in how the two paths are spelled
  // do not matter.
  EXPECT_TRUE(fs::equivalent(started.parent_path(), downloads_)) << lines[0];
  EXPECT_EQ(lines[1], "/S");
  // The 32 on each line is ERROR_SHARING_VIOLATION, the refusal expected while the file is held.
  EXPECT_EQ(std::vector(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"write 32", "rename 32", "delete 32"}));
  EXPECT_FALSE(fs::exists(started));
  // The rename attempt must not have left a file under the ".swapped" name.
  EXPECT_FALSE(fs::exists(fs::path(started) += ".swapped"));
  EXPECT_TRUE(downloads_empty());
}
#endif

}  // namespace
}  // namespace talvoren::infrastructure
