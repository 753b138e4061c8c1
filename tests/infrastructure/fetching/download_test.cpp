/*
 * Exercises download_item against a local HTTPS server whose certificate comes from a test CA. The
 * body is streamed into a new talvoren-<pid>-<time>-<id>.<ext> file in the downloads folder, and
 * progress records are throttled and shaped by the item's context. Cancellation, size mismatches,
 * connection failures and HTTP errors end the download with a message and leave no file behind.
 * Files left by launcher processes that have ended are removed before the download.
 * download_file_name, download_file_owner and downloading_record are tested directly with worked
 * numbers. Each DownloadTest gets a fresh temporary folder, while the CA is shared by the whole
 * suite.
 */
#include "infrastructure/fetching/download.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "common/https_server.hpp"
#include "common/integrity_text.hpp"
#include "common/manifest_builders.hpp"
#include "common/recording_events.hpp"
#include "common/result_text.hpp"
#include "common/temp_dir.hpp"
#include "common/test_ca.hpp"
#include "common/unprivileged.hpp"
#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using application::ItemProgressContext;
using application::ProgressPhase;
using model::InstallStrategy;
using testing::error_text;
using testing::HttpsServer;
using testing::RecordingEvents;
using testing::TempDir;
using testing::TestCa;

// By the formula checked below, the first value is added to overall progress and 100 divided by
// the second is the item's share, of which downloading fills 0.6. With 25 and 4, a finished
// download reaches 25 + 25 × 0.6 = 40. In the records checked here, the last two values do not
// move overall progress.
constexpr ItemProgressContext CONTEXT{25.0, 4, 1, 3};

// Bytes follow i × 7 mod 256 (byte 37 is 3), so a piece sent from the wrong offset gives different
// contents and the equality checks catch it.
std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 7 % 256);
  return body;
}

// Every file the downloads folder holds (none when it does not exist).
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::exists(folder)) return files;
  // Directories and links are listed too, which the stale-file test relies on.
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

class DownloadTest : public ::testing::Test {
 protected:
  // One CA serves the suite: it is created before the first test and deleted after the last. Every
  // server uses it, and every download is given its PEM.
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  // Items default to the Zip strategy, so their files end in .zip. The integrity comes from
  // body_of(size), yet tests that serve other bytes of the same length still expect success.
  model::ManifestItem item(const HttpsServer& server, std::uint64_t size, std::string_view target = "/item") {
    auto made = testing::make_item("gra GTA", model::ItemCondition::Always, InstallStrategy::Zip{"${APP_DATA}"}, size);
    made.url = server.url(target);
    made.integrity = testing::integrity_of(body_of(size));
    return made;
  }

  support::Result<fs::path> download(const model::ManifestItem& item) {
    // Every call shares the fixture's downloads folder, stage, cancel flag and recorded events.
    return download_item(downloads_, stage_, item, CONTEXT, cancel_, events_, ca_->ca_pem());
  }

  static TestCa* ca_;
  TempDir temp_;
  // The downloads folder is not created here; several tests check whether download_item made it.
  fs::path downloads_ = temp_ / "data" / "downloads";
  model::ManifestStage stage_ = testing::make_stage("mods", model::StageAction::ProcessItems{});
  std::atomic<bool> cancel_{false};
  RecordingEvents events_;
};

TestCa* DownloadTest::ca_ = nullptr;

TEST_F(DownloadTest, PiecesArrivingOverTimeAreReportedAtMostEveryTenthOfASecond) {
  constexpr std::size_t piece = 1000;
  constexpr std::size_t pieces = 12;
  const std::string body = body_of(piece * pieces);
  // Each provider call sleeps 30 ms, then writes one 1000-byte piece at the requested offset, so
  // the 12 pieces are spread over about 360 ms.
  HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(body.size(), "application/octet-stream",
                                  [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                    sink.write(body.data() + offset, piece);
                                    return true;
                                  });
  });
  stage_.title = "Modyfikacje";
  const auto it = item(server, body.size());

  const auto file = download(it);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->parent_path(), downloads_);
  EXPECT_EQ(testing::read_file(*file), body);

  const auto received = events_.received();
  ASSERT_FALSE(received.empty());
  // At 30 ms per piece and a 100 ms minimum, about four pieces fall into one record, so fewer
  // records arrive than pieces.
  EXPECT_LT(received.size(), pieces);  // several pieces fall within one interval
  for (std::size_t i = 0; i < received.size(); ++i) {
    const auto& update = received[i].update;
    SCOPED_TRACE(i);
    EXPECT_EQ(update.stageId, "mods");
    EXPECT_EQ(update.phase, ProgressPhase::Downloading);
    EXPECT_EQ(update.title, "Modyfikacje");
    EXPECT_EQ(update.detail, "gra GTA");
    EXPECT_GT(update.downloadedBytes, 0u);  // nothing before the first piece
    EXPECT_EQ(update.downloadedBytes % piece, 0u);
    EXPECT_EQ(update.totalBytes, body.size());
    // Worked example: at 6000 of 12000 bytes, item progress is 50 and overall progress is 25 × 0.5
    // × 0.6 + 25 = 32.5.
    const double item_progress = static_cast<double>(update.downloadedBytes) / static_cast<double>(body.size()) * 100.0;
    EXPECT_EQ(update.itemProgress, item_progress);
    EXPECT_EQ(update.overallProgress, 100.0 / 4 * (item_progress / 100.0) * 0.6 + 25.0);
    if (i > 0) {
      EXPECT_GT(update.downloadedBytes, received[i - 1].update.downloadedBytes);
    }
    // Only the completing piece may come sooner than 100 ms after the one before.
    if (i > 0 && i + 1 < received.size()) {
      EXPECT_GE(received[i].at - received[i - 1].at, std::chrono::milliseconds(100));
    }
  }
  const auto& last = received.back().update;
  EXPECT_EQ(last.downloadedBytes, last.totalBytes);
  EXPECT_EQ(last.itemProgress, 100.0);
  EXPECT_EQ(last.overallProgress, 25.0 + 25.0 * 0.6);
}

TEST_F(DownloadTest, AnEmptyItemSendsNoRecord) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/octet-stream");
  });
  // A zero-length body still yields an empty file, but no progress record is sent, not even a
  // completing one.
  const auto file = download(item(server, 0));
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(fs::file_size(*file), 0u);
  EXPECT_TRUE(events_.received().empty());
}

TEST_F(DownloadTest, ATemporaryNameIsNewForEveryDownload) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("abc", "application/octet-stream");
  });
  auto it = item(server, 3);
  it.id = "GTA SA.rar";
  // The same item downloaded twice gets two paths. The id's space and dot become underscores and
  // the Zip strategy supplies .zip. Both files stay for the caller.
  const auto first = download(it);
  const auto second = download(it);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->filename().string().ends_with("-GTA_SA_rar.zip")) << *first;
  EXPECT_EQ(files_in(downloads_).size(), 2u);
}

// Failures, each leaving no temporary file; `folder_created` tells whether the downloads folder
// existed by then.
struct FailureCase {
  std::string name;
  std::uint64_t size;
  HttpsServer::Handler handler;
  std::string expected;  // "{url}" stands for the item's URL
  // Whether downloads_ exists after the failure, telling failures caught from the headers apart
  // from those found while streaming.
  bool folder_created;
};

// Chunked sending carries no Content-Length, so the body can be weighed against the manifest size
// only as it arrives. Every chunk is written in the first call, then the stream ends.
void serve_chunks(httplib::Response& response, std::vector<std::string> chunks) {
  response.set_chunked_content_provider(
      "application/octet-stream", [chunks = std::move(chunks)](std::size_t, httplib::DataSink& sink) {
        for (const auto& chunk : chunks) sink.write(chunk.data(), chunk.size());
        sink.done();
        return true;
      });
}

TEST_F(DownloadTest, FailuresLeaveNoTemporaryFile) {
  const std::vector<FailureCase> cases = {
      {"declared length differs", 1000,
       [](const httplib::Request&, httplib::Response& response) {
         // A declared length of 999 against a size of 1000 is refused from the headers alone,
         // before the downloads folder is made.
         response.set_content(body_of(999), "application/octet-stream");
       },
       "Rozmiar gra GTA nie zgadza się z manifestem.", false},
      {"more bytes than the size without a length", 1000,
       [](const httplib::Request&, httplib::Response& response) {
         // 1200 bytes stream in against 1000, so the folder exists by the time the excess shows.
         serve_chunks(response, {body_of(600), body_of(600)});
       },
       "Element gra GTA przekroczył deklarowany rozmiar.", true},
      {"fewer bytes than the size without a length", 1000,
       [](const httplib::Request&, httplib::Response& response) {
         // 900 bytes then a clean end; the message gives the received and expected counts.
         serve_chunks(response, {body_of(500), body_of(400)});
       },
       "Niepełny plik gra GTA: 900 z 1000 bajtów.", true},
      {"connection cut mid-body", 1000,
       [](const httplib::Request&, httplib::Response& response) {
         response.set_content_provider(1000, "application/octet-stream",
                                       [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write(body_of(400).data(), 400);
                                         // Returning false after 400 of 1000 declared bytes cuts
                                         // the connection mid-body.
                                         return false;
                                       });
       },
       "Błąd połączenia podczas pobierania gra GTA: request or response body error", true},
      {"redirect to http", 10,
       [](const httplib::Request&, httplib::Response& response) {
         // A redirect from HTTPS to plain HTTP ends in an error instead of being followed.
         response.set_redirect("http://127.0.0.1:9/plain");
       },
       "Błąd pobierania gra GTA: error following redirect for url (http://127.0.0.1:9/plain)", false},
      {"not found", 10,
       [](const httplib::Request&, httplib::Response& response) { response.status = 404; },
       "Błąd pobierania gra GTA: HTTP status client error (404 Not Found) for url ({url})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the folder for each case lets folder_created be checked for that case alone.
    fs::remove_all(downloads_);
    HttpsServer server(*ca_, c.handler);
    const auto it = item(server, c.size);
    auto expected = c.expected;
    // Five is the length of "{url}". It is replaced by the item's URL, which is known only once
    // the server is running.
    if (const auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, it.url);
    EXPECT_EQ(error_text(download(it)), expected);
    EXPECT_EQ(fs::exists(downloads_), c.folder_created);
    EXPECT_TRUE(files_in(downloads_).empty());
  }
}

TEST_F(DownloadTest, AnUnreachableServerIsARequestFailure) {
  auto it = testing::make_item("x", model::ItemCondition::Always);
  it.url = "https://127.0.0.1:9/x";
  // The request fails before any response arrives, so the downloads folder is never made.
  EXPECT_EQ(error_text(download(it)), "Błąd pobierania x: error sending request for url (https://127.0.0.1:9/x)");
  EXPECT_FALSE(fs::exists(downloads_));
}

TEST_F(DownloadTest, CancellingDuringTheBodyEndsAtTheNextPiece) {
  const std::string body = body_of(64 * 1024);
  HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
    // Sixteen 4096-byte pieces, 20 ms apart, leave time for the cancel to be seen before the body
    // ends.
    response.set_content_provider(body.size(), "application/octet-stream",
                                  [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    sink.write(body.data() + offset, 4096);
                                    return true;
                                  });
  });
  // The first record sets the flag, and the download stops at the next piece. So exactly one
  // record arrives, and the partial file is removed.
  events_.on_progress = [this](const application::ProgressUpdate&) -> support::Status {
    cancel_.store(true);
    return {};
  };
  auto it = item(server, body.size());
  EXPECT_EQ(error_text(download(it)), "Instalacja została anulowana.");
  EXPECT_EQ(events_.received().size(), 1u);
  EXPECT_TRUE(files_in(downloads_).empty());
}

// A cancel while the server sends nothing ends the download all the same; the guards of the
// servers (30 s, a minute) only keep a client that never gives up from hanging the test.
TEST_F(DownloadTest, ACancelWhileTheServerStallsEndsTheDownload) {
  struct Stall {
    std::string name;
    bool file_created;
  };
  // The stall comes during the handshake, before the response head, or after the first body piece.
  // file_created is compared with whether the downloads folder exists, and only the body stall
  // gets that far.
  const std::vector<Stall> stalls = {{"handshake", false}, {"head", false}, {"body", true}};
  for (const auto& stall : stalls) {
    SCOPED_TRACE(stall.name);
    fs::remove_all(downloads_);
    cancel_.store(false);
    testing::SilentServer silent;
    HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
      if (stall.name == "head") {
        // The handler does not return until the server stops, so no status line or headers are
        // sent.
        server.hold_until_stopped();
        return;
      }
      // A piece, then nothing until the guard, then the end: no later piece could carry the cancel.
      response.set_chunked_content_provider("application/octet-stream",
                                            [&](std::size_t offset, httplib::DataSink& sink) {
                                              // The first call, at offset 0, sends 100 bytes. The
                                              // next call holds, so nothing follows the first
                                              // piece.
                                              if (offset == 0) {
                                                sink.write(body_of(100).data(), 100);
                                                return true;
                                              }
                                              server.hold_until_stopped();
                                              sink.done();
                                              return true;
                                            });
    });
    auto it = item(server, 1000);
    // Pointing the item at the silent server puts the stall in the handshake.
    if (stall.name == "handshake") it.url = silent.url("/item");
    // After 300 ms the flag is set from another thread while download_item waits on the network.
    std::thread canceller([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel_.store(true);
    });
    const auto result = download(it);
    canceller.join();
    EXPECT_EQ(error_text(result), "Instalacja została anulowana.");
    EXPECT_EQ(fs::exists(downloads_), stall.file_created);
    EXPECT_TRUE(files_in(downloads_).empty());
  }
}

// What launchers that ended mid-download left behind goes before the next download; a file of a
// launcher that still runs, and anything not named like a download, stays.
TEST_F(DownloadTest, StaleDownloadsOfEndedLaunchersAreRemovedFirst) {
#ifdef _WIN32
  // Windows numbers its processes in fours from the bottom: this one is no process's.
  const std::string ended = "4294967292";
#else
  // The child exits at once and is reaped, so its id belongs to no running process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string ended = std::to_string(child);
#endif
  // Files carrying this process's id must stay, since it is still running.
  const std::string running = std::to_string(platform::current_process_id());

  // Stale names have a digit owner, a digit time, a name that may be empty, and one of the
  // strategy extensions: zip, rar, part, exe or msi.
  const std::vector<std::string> stale = {"talvoren-" + ended + "-1700000000000000000-gra_GTA.zip",
                                          "talvoren-" + ended + "-5-GTA_SA_rar.rar", "talvoren-" + ended + "-5-.part",
                                          "talvoren-" + ended + "-5-mta-1_6.exe", "talvoren-" + ended + "-5-x.msi"};
  // Each kept name breaks one part of the stale pattern: a running owner, a space in the name,
  // another extension, a non-digit time, no name part, owner 0, no owner, a capital T, a suffix
  // after the extension, or no prefix.
  const std::vector<std::string> kept = {
      "talvoren-" + running + "-5-gra_GTA.zip",  // a download in progress, maybe another run's
      "talvoren-" + ended + "-5-gra GTA.zip", "talvoren-" + ended + "-5-x.txt", "talvoren-" + ended + "-x-y.zip",
      "talvoren-" + ended + "-5.zip", "talvoren-0-5-x.zip", "talvoren--5-x.zip", "Talvoren-" + ended + "-5-x.zip",
      "talvoren-" + ended + "-5-x.zip.bak", "notatki.txt"};
  for (const auto& name : stale) testing::write_file(downloads_ / name, "partial");
  for (const auto& name : kept) testing::write_file(downloads_ / name, "kept");
  // Named like a stale download, but not a plain file (a link needs a right Windows users lack).
  fs::create_directories(downloads_ / ("talvoren-" + ended + "-6-folder.zip"));
  testing::write_file(temp_ / "elsewhere", "the link's target");
#ifndef _WIN32
  // The link must stay, and its target outside the downloads folder must keep its text.
  fs::create_symlink(temp_ / "elsewhere", downloads_ / ("talvoren-" + ended + "-6-link.zip"));
#endif

  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content(body_of(3), "application/octet-stream");
  });
  const auto file = download(item(server, 3));
  ASSERT_TRUE(file.has_value()) << file.error();

  std::set<std::string> left;
  for (const auto& path : files_in(downloads_)) left.insert(support::display_path(path.filename()));
  std::set<std::string> expected(kept.begin(), kept.end());
  // What is left: every kept name, the new download, the folder and, on POSIX, the link.
  expected.insert({support::display_path(file->filename()), "talvoren-" + ended + "-6-folder.zip"});
#ifndef _WIN32
  expected.insert("talvoren-" + ended + "-6-link.zip");
#endif
  EXPECT_EQ(left, expected);
  EXPECT_EQ(testing::read_file(temp_ / "elsewhere"), "the link's target");
}

TEST(DownloadFileOwner, ReadsTheProcessIdOfADownloadsNameOnly) {
  auto made = testing::make_item("GTA SA.rar", model::ItemCondition::Always, InstallStrategy::Rar{"x", "y"}, 1);
  // A name made by download_file_name reads back its owner, and 4294967295, the largest 32-bit
  // value, is accepted.
  EXPECT_EQ(download_file_owner(download_file_name(4242, 1700000000123456789u, made)), 4242u);
  EXPECT_EQ(download_file_owner("talvoren-4294967295-1-x.exe"), 4294967295u);
  // An owner one past 32 bits, a dot inside the id part, no extension, and an empty string all
  // give no owner.
  for (std::string_view other : {"talvoren-4294967296-1-x.exe", "talvoren-12-1-x.exe.part", "talvoren-12-1-x", ""}) {
    EXPECT_EQ(download_file_owner(other), std::nullopt) << other;
  }
}

TEST_F(DownloadTest, ARecordNotDeliveredEndsTheDownload) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("abc", "application/octet-stream");
  });
  // A record that cannot be delivered ends the download with that failure inside the message, and
  // the partial file is removed.
  events_.on_progress = [](const application::ProgressUpdate&) -> support::Status {
    return support::failure("okno zamknięte");
  };
  EXPECT_EQ(error_text(download(item(server, 3))), "Nie można zaktualizować postępu: okno zamknięte");
  EXPECT_TRUE(files_in(downloads_).empty());
}

TEST_F(DownloadTest, ADownloadsFolderThatCannotBeMadeIsNamed) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("abc", "application/octet-stream");
  });
  // A plain file where the data folder belongs makes the downloads folder impossible to create.
  // The error names the downloads folder and gives the system's reason.
  testing::write_file(temp_ / "data", "a file where the data folder should be");
  const std::string text = error_text(download(item(server, 3)));
#ifdef _WIN32
  // Wine's wording differs from Windows': the code and the form are compared.
  EXPECT_TRUE(text.starts_with("Nie można przygotować katalogu pobierania " + support::display_path(downloads_) + ": "))
      << text;
  EXPECT_TRUE(text.ends_with(" (os error 183)")) << text;
#else
  EXPECT_EQ(text, "Nie można przygotować katalogu pobierania " + downloads_.string() + ": File exists (os error 17)");
#endif
}

// Another user, through a forked child that drops to nobody: POSIX only.
#ifndef _WIN32

TEST_F(DownloadTest, AFileThatCannotBeCreatedIsNamed) {
  if (!testing::running_as_root()) {
    GTEST_SKIP() << "needs root to drop to an unprivileged user";
  }
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("abc", "application/octet-stream");
  });
  // A downloads folder of root's that the unprivileged user may enter but not write.
  fs::permissions(temp_.path(), fs::perms(0755));
  // Root makes the downloads folder first, so nobody finds it already there but not writable.
  fs::create_directories(downloads_);
  fs::create_directories(temp_ / "out");
  // The result folder is open to all, so the unprivileged child can leave its text there.
  fs::permissions(temp_ / "out", fs::perms(0777));
  const auto it = item(server, 3);
  const int code = testing::run_as_unprivileged_user([&] {
    testing::write_file(temp_ / "out" / "result", error_text(download(it)));
    return 0;
  });
  ASSERT_EQ(code, 0);
  const std::string result = testing::read_file(temp_ / "out" / "result");
  // The file name's process id and time vary, so only the parts around them are compared.
  const std::string start = "Nie można utworzyć pliku pobierania " + downloads_.string() + "/talvoren-";
  EXPECT_TRUE(result.starts_with(start)) << result;
  EXPECT_TRUE(result.ends_with("-gra_GTA.zip: Permission denied (os error 13)")) << result;
}
#endif

TEST(DownloadingRecord, FollowsTheStagesShareAndTheMinimumInterval) {
  const auto stage = testing::make_stage("gta", model::StageAction::ProvisionGta{});
  auto item = testing::make_item("gta", model::ItemCondition::Always);
  item.size = 131072;
  // Worked numbers: 65536 of 131072 bytes is 50 percent, and overall is 25 + 25 × 0.5 × 0.6 =
  // 32.5. An elapsed 0.02 s is raised to the 0.1 s minimum, so the speed is 65536 / 0.1 = 655360.
  const auto half = downloading_record(stage, item, {25.0, 4, 2, 3}, 65536, 0.02);
  EXPECT_EQ(half.itemProgress, 50.0);
  EXPECT_EQ(half.overallProgress, 32.5);  // whatever the item's index and count
  EXPECT_EQ(half.speedBytesPerSecond, 655360u);
  // Above the minimum the time is used as is: 65536 / 2.0 = 32768.
  EXPECT_EQ(downloading_record(stage, item, {25.0, 4, 0, 1}, 65536, 2.0).speedBytesPerSecond, 32768u);

  item.size = 0;
  // A size of 0 gives item progress 0 instead of dividing by zero.
  EXPECT_EQ(downloading_record(stage, item, {0.0, 1, 0, 1}, 0, 1.0).itemProgress, 0.0);
  // A speed beyond the largest integer saturates.
  EXPECT_EQ(downloading_record(stage, item, {0.0, 1, 0, 1}, UINT64_MAX, 0.0).speedBytesPerSecond, UINT64_MAX);
}

TEST(DownloadFileName, CarriesProcessTimeSanitizedIdAndTheStrategysExtension) {
  auto item = testing::make_item("GTA SA.rar", model::ItemCondition::Always);
  // Copy has no archive or installer extension, so it gets .part.
  const std::pair<InstallStrategy::Variant, std::string> cases[] = {
      {InstallStrategy::Zip{}, "zip"},        {InstallStrategy::Rar{}, "rar"}, {InstallStrategy::Copy{}, "part"},
      {InstallStrategy::Executable{}, "exe"}, {InstallStrategy::Msi{}, "msi"},
  };
  for (const auto& [strategy, extension] : cases) {
    item.strategy.value = strategy;
    // The name is talvoren-, then the process id, the time, the id with its space and dot turned
    // to underscores, and the strategy's extension.
    EXPECT_EQ(download_file_name(4321, 1765000000123456789u, item),
              "talvoren-4321-1765000000123456789-GTA_SA_rar." + extension);
  }
}

}  // namespace
}  // namespace talvoren::infrastructure
