/*
 * Exercises install_downloaded_item against a sandbox. The InstallStep fixture writes a downloaded
 * file whose size and integrity match its manifest item, and it points PATH, the signature
 * catalogue, the registry folder and a record file into a temporary folder through environment
 * variables. Each case then calls install with one of three stages. Cases check the progress
 * updates sent, zip and rar extraction, copies, msi packages and executables judged by exit code
 * and publisher, and the game path written to two registry keys. On POSIX a derived fixture drops
 * to an unprivileged user to see when a resources install is handed to an elevated copy.
 */
#include "infrastructure/installing/install_step.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/archive_writers.hpp"
#include "common/integrity_text.hpp"
#include "common/manifest_builders.hpp"
#include "common/recording_events.hpp"
#include "common/result_text.hpp"
#include "common/scoped_environment.hpp"
#include "common/signature_catalog.hpp"
#include "common/temp_dir.hpp"
#include "common/unprivileged.hpp"
#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using application::ItemProgressContext;
using application::ProgressPhase;
using model::InstallStrategy;
using model::StageAction;
using testing::error_text;
using testing::read_file;
using testing::write_file;

// Every install gets this same context; TellsThePageVerifyingAndInstallingAtTheItemsSlice expects
// it to give an overall progress of 38.75 in both updates.
constexpr ItemProgressContext CONTEXT{25.0, 4, 1, 3};
// Sixty-four hex characters. sign() records this thumbprint and POLICY demands it, so a signed
// file passes the thumbprint check while an unsigned one reports NotSigned.
constexpr std::string_view THUMBPRINT = "AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12";
// The subject recorded for every signed file. POLICY's subject text is found inside it, so the
// publisher check passes until a case changes subjectContains to a text it lacks.
constexpr std::string_view SIGNER = "CN=Talvoren Studio, O=Talvoren Studio, C=PL";
const model::AuthenticodePolicy POLICY{std::string(THUMBPRINT), "Talvoren Studio"};

// Turns a status into the single text that as_nobody writes to its result file: "ok" on success,
// otherwise the error. It is marked maybe_unused because its only callers are compiled on POSIX
// alone.
[[maybe_unused]] std::string result_of(const support::Status& status) { return status ? "ok" : status.error(); }

// The registry value's bytes as the store keeps them: UTF-16LE with the terminating NUL.
std::vector<std::byte> reg_sz(std::string_view text) {
  // Each UTF-8 character becomes its UTF-16LE units. The two zero bytes add the terminator, so
  // "ab" gives four bytes and then six, matching what gta_path_value reads back.
  auto bytes = support::utf8_to_utf16le(text);
  bytes.insert(bytes.end(), 2, std::byte{0});
  return bytes;
}

// Opens the key in the 32-bit view and reads "GTA:SA Path" into a 4096-byte buffer, which is then
// cut to the reported size. An absent key, a failed query or a type other than REG_SZ all give
// nullopt, so a case can tell a value that was never written from a wrong one.
std::optional<std::vector<std::byte>> gta_path_value(platform::RegistryHive hive, std::string_view subkey) {
  auto key = platform::registry_open_key(hive, subkey, platform::KEY_READ | platform::KEY_WOW64_32KEY);
  if (!key) return std::nullopt;
  std::vector<std::byte> buffer(4096);
  auto answer = platform::registry_query_value(*key, "GTA:SA Path", buffer);
  if (!answer || answer->type != platform::REG_SZ) return std::nullopt;
  buffer.resize(answer->size);
  return buffer;
}

// USER_KEY is read under HKEY_CURRENT_USER and MACHINE_KEY under HKEY_LOCAL_MACHINE. After the mta
// stage both must hold the same bytes.
constexpr std::string_view USER_KEY = "SOFTWARE\\Multi Theft Auto: San Andreas";
constexpr std::string_view MACHINE_KEY = "SOFTWARE\\Multi Theft Auto: San Andreas All\\Common";

#ifdef _WIN32
// Below the tests: the system's own header would turn the seam's names into its macros.
void remove_mta_keys();
#endif

// A sandbox of folders, registry and signature catalogue; the stand-ins of demo/bin first on
// PATH (on Windows they lie beside this program, where a bare name is looked for first, and the
// registry is the system's own). Every folder can be entered by the unprivileged user of the
// cases that need one.
class InstallStep : public ::testing::Test {
 protected:
  // The environment is pointed into the sandbox before any case runs. TALVOREN_RECORD_EXIT_CODE is
  // unset so that no outside value reaches the recording program until downloaded_installer sets
  // one.
  InstallStep() {
#ifdef _WIN32
    // Clears keys left by an earlier run, so registry checks start from nothing.
    remove_mta_keys();
#endif
    // 0755 lets the unprivileged user of the derived fixture enter the sandbox.
    fs::permissions(temp_.path(), fs::perms(0755));
    environment_.set("PATH", testing::path_with_first(testing::demo_bin_directory()));
    // The code under test finds its signature catalogue and its registry folder through these
    // variables. On POSIX one case asserts that the registry folder stays absent when nothing is
    // written.
    environment_.set("TALVOREN_SIGNATURE_CATALOG", catalog_.path().string());
    environment_.set("TALVOREN_REGISTRY_DIR", registry_.string());
    locations_.app_data_dir = temp_ / "data";
    locations_.gta_install_dir = temp_ / "games" / "GTA San Andreas";
    locations_.client_dir = locations_.app_data_dir / "client";
    // A non-ASCII letter in the folder name makes the UTF-16LE conversion of the registry text
    // matter.
    locations_.gta_dir = temp_ / "Gry" / "GTA San Andreas ż";
    locations_.mta_dir = temp_ / "MTA San Andreas 1.6";
    // Only the downloads folder is made. Install targets such as data/mods are left for the code
    // under test to create.
    fs::create_directories(downloads_);
    // The recording program appends what it was handed to this file; recorded() reads it back.
    environment_.set("TALVOREN_RECORD_FILE", support::display_path(recorded_));
    environment_.unset("TALVOREN_RECORD_EXIT_CODE");
  }
#ifdef _WIN32
  // Removes the keys again so no case leaves registry state for the next.
  ~InstallStep() override { remove_mta_keys(); }
#endif

  // A downloaded file with this content and an item whose size and integrity match it.
  model::ManifestItem downloaded(std::string id, InstallStrategy::Variant strategy, const std::string& content,
                                 std::string_view extension) {
    // file_ is the path every later install() passes. Each call to downloaded therefore replaces
    // the file the next install reads.
    file_ = downloads_ / ("talvoren-1-2-" + id + "." + std::string(extension));
    write_file(file_, content);
    // The item's size is content.size() and its integrity is the digest of the same content.
    // Verification passes unless a case alters one of them afterwards.
    auto item = testing::make_item(std::move(id), model::ItemCondition::Always, std::move(strategy), content.size());
    item.integrity = testing::integrity_of(content);
    return item;
  }

  model::ManifestItem downloaded_zip(std::string id, InstallStrategy::Variant strategy,
                                     const std::vector<testing::ArchiveEntrySpec>& entries) {
    // The zip is built beside the downloads folder and its bytes are copied in, so the item's size
    // and integrity cover the archive as a whole.
    testing::write_zip(temp_ / "made.zip", entries);
    return downloaded(std::move(id), std::move(strategy), read_file(temp_ / "made.zip"), "zip");
  }

  // The recording program as the downloaded installer, signed by the expected publisher; it ends
  // with `exit_code`. A real program on both sides: Wine starts a shell script as a process of
  // this machine's and hands back a process information of garbage, whose handles the launcher
  // then waits on and closes, until the test program spins.
  model::ManifestItem downloaded_installer(std::string id, std::vector<std::string> arguments, int exit_code = 0) {
    // Set before install runs, so the recording program started by the step ends with this code.
    environment_.set("TALVOREN_RECORD_EXIT_CODE", std::to_string(exit_code));
    auto item = downloaded(std::move(id), InstallStrategy::Executable{std::move(arguments)},
                           installer_, "exe");
    item.authenticode = POLICY;
    // Signed after writing, because the catalogue entry is keyed by the file's path.
    sign(file_);
    return item;
  }

  // What the recording program was handed, its own path first, one a line.
  std::string recorded() const { return read_file(recorded_); }

  // Registers the file with status Valid, the expected thumbprint and SIGNER as its subject.
  void sign(const fs::path& file) { catalog_.add(file, {"Valid", std::string(THUMBPRINT), std::string(SIGNER), {}}); }

  // Every case goes through here. The download is whatever file_ last pointed at, and updates
  // reach whichever RecordingEvents events_ holds at the call.
  support::Status install(const model::ManifestStage& stage, const model::ManifestItem& item) {
    return install_downloaded_item(stage, item, locations_, file_, CONTEXT, events_);
  }

  // The folder that ${MTA_RESOURCES} resolves to. It dereferences mta_dir, so mta_dir must be set.
  fs::path resources() const { return *locations_.mta_dir / "mods" / "deathmatch" / "resources"; }

  testing::TempDir temp_;
  testing::ScopedEnvironment environment_;
  testing::SignatureCatalog catalog_{temp_ / "catalog.json"};
  fs::path registry_ = temp_ / "registry";
  fs::path downloads_ = temp_ / "data" / "downloads";
  fs::path file_;
  fs::path recorded_ = temp_ / "arguments";
  // Read before any case changes the current folder, which the build's path may be relative to.
  const std::string installer_ = read_file(TALVOREN_RECORDING_INSTALLER);
  application::InstallLocations locations_;
  // Cases may swap in a fresh recorder so that updates() holds only their own install.
  std::shared_ptr<testing::RecordingEvents> events_ = std::make_shared<testing::RecordingEvents>();
  model::ManifestStage mods_ = testing::make_stage("mods", StageAction::ProcessItems{});
  model::ManifestStage resources_stage_ = testing::make_stage("resources", StageAction::ProcessItems{});
  // The one stage whose action is EnsureMta. Its installer may end with any code, and it needs
  // gta_dir.
  model::ManifestStage mta_stage_ = testing::make_stage("mta", StageAction::EnsureMta{});
};

TEST_F(InstallStep, TellsThePageVerifyingAndInstallingAtTheItemsSlice) {
  fs::create_directories(resources());
  // Each stage gets its own expected detail for the Installing update: the item's id for an
  // ordinary stage, and fixed texts for the resources and mta stages.
  struct Case {
    model::ManifestStage stage;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {mods_, "pakiet"},
      {resources_stage_,
       "Instalowanie zasobów w katalogu MTA:SA. Jeśli katalog jest chroniony, potwierdź operację w oknie UAC."},
      {mta_stage_, "Potwierdź uprawnienia administratora i przejdź przez instalator MTA:SA."},
  };
  // Taken by value, so the title set below changes only this copy.
  for (auto c : cases) {
    SCOPED_TRACE(c.stage.id);
    c.stage.title = "Etap " + c.stage.id;
    // A new recorder per stage, so the two updates checked below are this install's alone.
    events_ = std::make_shared<testing::RecordingEvents>();
    const auto item = downloaded_zip("pakiet", InstallStrategy::Zip{"${APP_DATA}\\mods"}, {testing::file_entry("a", "1")});
    // The outcome is deliberately not checked; only the updates sent matter here.
    static_cast<void>(install(c.stage, item));
    const auto updates = events_->updates();
    // Guards the indexing below: exactly one Verifying and one Installing update.
    ASSERT_EQ(updates.size(), 2u);
    const std::pair<ProgressPhase, std::string> expected[] = {
        {ProgressPhase::Verifying, "Weryfikowanie pobranego pliku"}, {ProgressPhase::Installing, "Instalowanie: Etap " + c.stage.id}};
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(updates[i].stageId, c.stage.id);
      EXPECT_EQ(updates[i].phase, expected[i].first);
      EXPECT_EQ(updates[i].title, expected[i].second);
      // Both updates report the whole file as downloaded, at zero speed, with the item at 100
      // percent.
      EXPECT_EQ(updates[i].downloadedBytes, item.size);
      EXPECT_EQ(updates[i].totalBytes, item.size);
      EXPECT_EQ(updates[i].speedBytesPerSecond, 0u);
      EXPECT_EQ(updates[i].itemProgress, 100.0);
      // The same overall figure in both phases, taken from CONTEXT.
      EXPECT_EQ(updates[i].overallProgress, 38.75);
    }
    EXPECT_EQ(updates[0].detail, "pakiet");
    EXPECT_EQ(updates[1].detail, c.detail);
  }
}

TEST_F(InstallStep, AFileThatFailsItsChecksSendsNothing) {
  auto item = downloaded_zip("pakiet", InstallStrategy::Zip{"${APP_DATA}"}, {testing::file_entry("a", "1")});
  // One byte more than the file holds. The size check fails before any update is sent or anything
  // is extracted.
  item.size += 1;
  EXPECT_EQ(error_text(install(mods_, item)), "Rozmiar pliku nie odpowiada manifestowi.");
  EXPECT_TRUE(events_->updates().empty());
  EXPECT_FALSE(fs::exists(locations_.app_data_dir / "a"));
}

TEST_F(InstallStep, ARecordThatIsNotDeliveredEndsTheStepWithItsText) {
  // Answers the Installing update with a failure. The step returns that text unchanged and
  // extracts nothing, which shows the update is sent before any file is written.
  events_->on_progress = [](const application::ProgressUpdate& update) -> support::Status {
    if (update.phase == ProgressPhase::Installing) return support::failure("okno zamknięte");
    return {};
  };
  const auto item = downloaded_zip("pakiet", InstallStrategy::Zip{"${APP_DATA}"}, {testing::file_entry("a", "1")});
  EXPECT_EQ(error_text(install(mods_, item)), "okno zamknięte");
  EXPECT_FALSE(fs::exists(locations_.app_data_dir / "a"));
}

TEST_F(InstallStep, AZipIsExtractedAndItsOwnRepositoryCheckedAtOnce) {
  auto item = downloaded_zip("mody", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                             {testing::file_entry("cars/car.txd", "car"), testing::file_entry("readme.txt", "hi")});
  // Listed with a backslash while the zip entry uses a slash; the check that runs right after
  // extraction accepts it.
  item.repository = {{"cars\\car.txd", 3, testing::integrity_of("car")}};
  ASSERT_TRUE(install(mods_, item));
  EXPECT_EQ(read_file(locations_.app_data_dir / "mods" / "cars" / "car.txd"), "car");

  // A listed file the zip never held. The second install extracts again, and the repository check
  // then names this path.
  item.repository.push_back({"cars/bike.txd", 4, testing::integrity_of("bike")});
  const auto result = install(mods_, item);
  EXPECT_TRUE(error_text(result).starts_with("Weryfikacja cars/bike.txd nie powiodła się: ")) << error_text(result);
}

TEST_F(InstallStep, AResourcesZipIsExtractedInProcessWhenItsFolderIsWritable) {
  fs::create_directories(resources());
  const auto item = downloaded_zip("zasoby", InstallStrategy::Zip{"${MTA_RESOURCES}"},
                                   {testing::file_entry("TLVR-Core/meta.xml", "<meta/>")});
  // No pkexec on this PATH: an elevation attempt would fail.
  environment_.set("PATH", testing::demo_bin_directory().string());
  ASSERT_TRUE(install(resources_stage_, item));
  EXPECT_EQ(read_file(resources() / "TLVR-Core" / "meta.xml"), "<meta/>");
}

// A Rar5 archive whose files sit under a top folder named by the strategy's second field. That
// folder is stripped, so gta_sa.exe lands directly in gta_install_dir.
TEST_F(InstallStep, ARarIsExtractedWithItsTopFolderStripped) {
  testing::write_rar(temp_ / "made.rar", testing::RarVersion::Rar5,
                     {testing::directory_entry("GTA San Andreas"), testing::file_entry("GTA San Andreas/gta_sa.exe", "MZ")});
  const auto item = downloaded("gta", InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas"},
                               read_file(temp_ / "made.rar"), "rar");
  ASSERT_TRUE(install(mods_, item));
  EXPECT_EQ(read_file(locations_.gta_install_dir / "gta_sa.exe"), "MZ");
}

TEST_F(InstallStep, ACopyCreatesTheMissingFoldersAndReplacesAnOlderFile) {
  const fs::path target = locations_.app_data_dir / "config" / "servers" / "servers.xml";
  // Mixed separators in the target, and neither config nor servers exists yet; both are created.
  auto item = downloaded("lista", InstallStrategy::Copy{"${APP_DATA}\\config/servers\\servers.xml"}, "<new/>", "part");
  ASSERT_TRUE(install(mods_, item));
  EXPECT_EQ(read_file(target), "<new/>");

  // The older content must be overwritten by the second install.
  write_file(target, "<older version/>");
  ASSERT_TRUE(install(mods_, item));
  EXPECT_EQ(read_file(target), "<new/>");
  EXPECT_TRUE(fs::exists(file_));  // the step never removes the download
}

TEST_F(InstallStep, ACopyIntoAFolderThatCannotBeMadeFailsWithTheSystemsText) {
  // A file named config sits where a folder has to be created, so creating the folders fails.
  write_file(locations_.app_data_dir / "config", "a file");
  const auto item = downloaded("lista", InstallStrategy::Copy{"${APP_DATA}\\config\\servers.xml"}, "<new/>", "part");
#ifdef _WIN32
  // Wine's wording differs from Windows': the code is compared.
  const std::string text = error_text(install(mods_, item));
  // Only the trailing error code is compared, since the text before it varies.
  EXPECT_TRUE(text.ends_with(" (os error 183)")) << text;
#else
  EXPECT_EQ(error_text(install(mods_, item)), "File exists (os error 17)");
#endif
}

TEST_F(InstallStep, AnMsiIsInstalledByTheWindowsInstallerAndJudgedByItsExitCode) {
  // Builds a zip, renames it to .msi and repoints file_. The bytes are unchanged, so size and
  // integrity still match. The policy is set, but the file is not yet signed.
  auto package = [&](std::vector<testing::ArchiveEntrySpec> entries) {
    auto item = downloaded_zip("głos", InstallStrategy::Msi{{"/qn", "TARGETDIR=${APP_DATA}\\voice"}}, entries);
    const fs::path msi = fs::path(file_).replace_extension("msi");
    fs::rename(file_, msi);
    file_ = msi;
    item.authenticode = POLICY;
    return item;
  };

  auto item = package({testing::file_entry("voice.ini", "[voice]")});
  // Unsigned: the signature check fails before msiexec runs, so no voice folder exists.
  EXPECT_EQ(error_text(install(mods_, item)), "Podpis cyfrowy ma status: NotSigned.");
  EXPECT_FALSE(fs::exists(locations_.app_data_dir / "voice"));
  sign(file_);
  const auto installed = install(mods_, item);
  ASSERT_TRUE(installed) << error_text(installed);
  EXPECT_EQ(read_file(locations_.app_data_dir / "voice" / "voice.ini"), "[voice]");

  // An exit status has eight bits on POSIX, so the restart code 3010 cannot be answered; 87 fails alike.
  item = package({testing::file_entry("voice.ini", "[voice 2]"), testing::file_entry(".msiexec-exit-code", "87")});
  sign(file_);
  EXPECT_EQ(error_text(install(mods_, item)), "Pakiet MSI głos zakończył się kodem 87.");
  // The package's files were written even though its exit code fails the step.
  EXPECT_EQ(read_file(locations_.app_data_dir / "voice" / "voice.ini"), "[voice 2]");

  // Without a policy the step refuses, even though the file is signed.
  item.authenticode.reset();
  EXPECT_EQ(error_text(install(mods_, item)), "Brak polityki Authenticode.");
}

TEST_F(InstallStep, AnInstallerRunsWithItsExpandedArgumentsAndMustEndWithZero) {
  // The record shows ${APP_DATA} expanded while ${MTA_DIR} arrives literally. The argument with
  // spaces and quotes reaches the program as one unchanged line.
  auto item = downloaded_installer("narzędzia", {"/S", "/D=${APP_DATA}\\tools", "${MTA_DIR}", "z odstępem \"i\" cudzysłowem"});
  ASSERT_TRUE(install(mods_, item));
  // The program's own display path comes first, then one argument per line. The backslash after
  // the expanded data folder is kept as written.
  EXPECT_EQ(recorded(), support::display_path(file_) + "\n/S\n/D=" + support::display_path(locations_.app_data_dir) +
                            "\\tools\n${MTA_DIR}\nz odstępem \"i\" cudzysłowem\n");

  // Any nonzero code fails a stage other than the mta one, and the text names the code.
  item = downloaded_installer("narzędzia", {}, 1);
  EXPECT_EQ(error_text(install(mods_, item)), "Instalator narzędzia zakończył się kodem 1.");

  item = downloaded_installer("narzędzia", {});
  // SIGNER does not contain this text, so the publisher check fails although the thumbprint
  // matches.
  item.authenticode->subjectContains = "Multi Theft Auto";
  EXPECT_EQ(error_text(install(mods_, item)), "Wydawca instalatora nie zgadza się z manifestem.");
}

// A child may start in another folder: with a relative data folder, an installer's own path and
// expanded arguments and msiexec's package are full paths all the same.
TEST_F(InstallStep, ChildrenAreHandedFullPathsWhenTheDataFolderIsRelative) {
  // Moves into the sandbox for this case. here is that folder as a full path, used to build the
  // expected full paths.
  const testing::ScopedCurrentFolder folder(temp_.path());
  const fs::path here = testing::ScopedCurrentFolder::here();
  locations_.app_data_dir = "data";
  // Rewrites file_ relative to the current folder after downloaded has written the file at its
  // full path.
  const auto relative = [&] { file_ = fs::path("data") / "downloads" / file_.filename(); };

  const auto installer = downloaded_installer("narzędzia", {"/D=${APP_DATA}\\tools"});
  relative();
  ASSERT_TRUE(install(mods_, installer));
  // Both the installer's path and the expanded data folder come back prefixed with here, not
  // relative.
  EXPECT_EQ(recorded(),
            support::display_path(here / file_) + "\n/D=" + support::display_path(here / "data") + "\\tools\n");

#ifdef _WIN32
  // msiexec is looked for beside this program before PATH, and there lies the stand-in: the
  // package it is handed must be found and its files land in the full data folder.
  testing::write_zip(temp_ / "made.zip", {testing::file_entry("voice.ini", "[voice]")});
  auto package = downloaded("głos", InstallStrategy::Msi{{"TARGETDIR=${APP_DATA}\\voice"}}, read_file(temp_ / "made.zip"), "msi");
  package.authenticode = POLICY;
  sign(file_);
  relative();
  ASSERT_TRUE(install(mods_, package));
  EXPECT_EQ(read_file(here / "data" / "voice" / "voice.ini"), "[voice]");
#else
  // The recording program as the msiexec found on PATH.
  fs::create_directories(temp_ / "spy");
  // The recording program is copied under the name msiexec.exe, so the step's msiexec call records
  // its arguments.
  fs::copy_file(TALVOREN_RECORDING_INSTALLER, temp_ / "spy" / "msiexec.exe");
  environment_.set("PATH", testing::path_with_first(temp_ / "spy"));
  // The content is not a real package; only the arguments msiexec receives are checked.
  auto package = downloaded("głos", InstallStrategy::Msi{{"TARGETDIR=${APP_DATA}"}}, "package", "msi");
  package.authenticode = POLICY;
  sign(file_);
  relative();
  ASSERT_TRUE(install(mods_, package));
  // /i, then the package's full path, then TARGETDIR expanded to the full data folder.
  EXPECT_EQ(recorded(), (temp_ / "spy" / "msiexec.exe").string() + "\n/i\n" + (here / file_).string() +
                            "\nTARGETDIR=" + (here / "data").string() + "\n");
#endif
}

TEST_F(InstallStep, TheMtaInstallerMayEndWithAnyCodeOnceTheGtaPathIsStored) {
  // The machine key is made first in the 32-bit view; after the runs the case expects the value in
  // it.
  ASSERT_TRUE(platform::registry_create_key(platform::HKEY_LOCAL_MACHINE, MACHINE_KEY,
                                            platform::KEY_WRITE | platform::KEY_WOW64_32KEY));
  // 1602 (the user cancelled) arrives as its low eight bits on POSIX, 66.
  for (const int code : {1, 1602}) {
    SCOPED_TRACE(code);
    // Each round signs a fresh installer that ends with this code.
    const auto item = downloaded_installer("mta", {"/S"}, code);
    // Neither code fails the mta stage once the game path has been stored.
    EXPECT_TRUE(install(mta_stage_, item));
    // Started, and without its silent switch: the user goes through it.
    EXPECT_EQ(recorded(), support::display_path(file_) + "\n");
    // Removed so the next round is compared against a fresh record.
    fs::remove(recorded_);
  }
  // Both keys must hold gta_dir's registry text as UTF-16LE with its NUL.
  const auto expected = reg_sz(gta_path_registry_text(*locations_.gta_dir));
  EXPECT_EQ(gta_path_value(platform::HKEY_CURRENT_USER, USER_KEY), expected);
  EXPECT_EQ(gta_path_value(platform::HKEY_LOCAL_MACHINE, MACHINE_KEY), expected);
}

TEST_F(InstallStep, TheMtaInstallerWithoutGtaFailsAfterItsSignatureAndWritesNothing) {
  // No game folder is known for this case.
  locations_.gta_dir.reset();
  // The signature is checked before the missing folder, so the unsigned file fails on its
  // signature first.
  auto item = downloaded("mta", InstallStrategy::Executable{}, "#!/bin/sh\nexit 0\n", "exe");
  item.authenticode = POLICY;
  EXPECT_EQ(error_text(install(mta_stage_, item)), "Podpis cyfrowy ma status: NotSigned.");
  sign(file_);
  // Once signed, the missing folder is reported, and neither key has been written.
  EXPECT_EQ(error_text(install(mta_stage_, item)), "Nie znaleziono katalogu GTA:SA dla instalatora MTA:SA.");
  EXPECT_EQ(gta_path_value(platform::HKEY_CURRENT_USER, USER_KEY), std::nullopt);
  EXPECT_EQ(gta_path_value(platform::HKEY_LOCAL_MACHINE, MACHINE_KEY), std::nullopt);
#ifndef _WIN32
  // On POSIX the registry folder was never even created.
  EXPECT_FALSE(fs::exists(registry_));
#endif
}

TEST(GtaPathRegistryText, UsesBackslashesAndEndsWithExactlyOne) {
  // Forward slashes become backslashes and exactly one trailing backslash remains. An empty path
  // gives a lone backslash, and a POSIX path's leading separator becomes a backslash.
  const std::pair<std::string, std::string> cases[] = {
      {"C:/Games/GTA San Andreas", "C:\\Games\\GTA San Andreas\\"},
      {"C:/Games/GTA San Andreas/", "C:\\Games\\GTA San Andreas\\"},
      {"C:\\Games\\GTA\\", "C:\\Games\\GTA\\"},
      {"/home/gracz/Gry/GTA ż", "\\home\\gracz\\Gry\\GTA ż\\"},
      {"", "\\"},
  };
  for (const auto& [folder, text] : cases) {
    EXPECT_EQ(gta_path_registry_text(support::path_from_utf8(folder)), text) << folder;
  }
}

#ifndef _WIN32
// Cases for a user without administrator rights, POSIX only (a forked child that drops to nobody):
// a folder and a hive owned by root, and a PATH holding only a stand-in "pkexec" that answers as
// its script says. Where this test program is the
// elevated copy, nobody must reach it: those tests run from a copy where the build tree is out of
// its reach.
class InstallStepUnprivileged : public InstallStep {
 protected:
  // Skipped unless running as root, since only root can drop to the unprivileged user.
  void SetUp() override {
    if (!testing::running_as_root()) {
      GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    fs::create_directories(resources());
    fs::create_directories(bin_);
    fs::create_directories(out_);
    // 0777 so the unprivileged child can write its result and the script's records here.
    fs::permissions(out_, fs::perms(0777));
  }

  // Writes an executable shell script named pkexec into bin_. as_nobody makes bin_ the whole PATH,
  // so any elevation attempt reaches this script alone.
  void stand_in_pkexec(const std::string& body) {
    write_file(bin_ / "pkexec", "#!/bin/sh\n" + body);
    fs::permissions(bin_ / "pkexec", fs::perms(0755));
  }

  // `job` as the user "nobody"; its outcome's text, "ok" on success.
  std::string as_nobody(const std::function<support::Status()>& job) {
    // The job's outcome crosses from the child process to the parent through this file.
    const fs::path result = out_ / "result";
    const int code = testing::run_as_unprivileged_user([&] {
      ::setenv("PATH", bin_.c_str(), 1);
      write_file(result, result_of(job()));
      return 0;
    });
    EXPECT_EQ(code, 0);
    return read_file(result);
  }

  std::string install_as_nobody(const model::ManifestStage& stage, const model::ManifestItem& item) {
    return as_nobody([&] { return install(stage, item); });
  }

  fs::path bin_ = temp_ / "bin";
  fs::path out_ = temp_ / "out";
};

TEST_F(InstallStepUnprivileged, AProtectedResourcesFolderGoesToTheElevatedCopyWithExactlyFourArguments) {
  // When this returns true the case has already run from the reachable copy, and this run stops.
  if (testing::ran_again_from_reachable_copy(temp_.path())) return;
  // The script writes each argument it receives on its own line, then succeeds.
  stand_in_pkexec("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (out_ / "arguments").string() + "'\nexit 0\n");
  const auto item = downloaded_zip("zasoby", InstallStrategy::Zip{"${MTA_RESOURCES}"},
                                   {testing::file_entry("TLVR-Core/meta.xml", "<meta/>")});
  EXPECT_EQ(install_as_nobody(resources_stage_, item), "ok");
  // The executable's own path and the flag, then four values: the download, mta_dir, the item's
  // size and its integrity.
  EXPECT_EQ(read_file(out_ / "arguments"),
            platform::current_executable_path().value().string() + "\n--talvoren-elevated-resource-install\n" +
                file_.string() + "\n" + locations_.mta_dir->string() + "\n" + std::to_string(item.size) + "\n" +
                item.integrity + "\n");
  // Nothing is extracted: the unprivileged process left the work to the elevated call, and the
  // script did none of it.
  EXPECT_FALSE(fs::exists(resources() / "TLVR-Core"));
}

TEST_F(InstallStepUnprivileged, TheElevatedCopysPromptAndExitCodeDecide) {
  if (testing::ran_again_from_reachable_copy(temp_.path())) return;
  const auto item = downloaded_zip("zasoby", InstallStrategy::Zip{"${MTA_RESOURCES}"},
                                   {testing::file_entry("TLVR-Core/meta.xml", "<meta/>")});
  // Exit 126 is reported as a cancelled start. Any other nonzero code, such as 1, is reported as a
  // failure naming the code.
  stand_in_pkexec("exit 126\n");
  EXPECT_EQ(install_as_nobody(resources_stage_, item), "Uruchomienie instalacji zasobów Talvoren zostało anulowane.");
  stand_in_pkexec("exit 1\n");
  EXPECT_EQ(install_as_nobody(resources_stage_, item),
            "Instalacja zasobów Talvoren z uprawnieniami administratora zakończyła się kodem 1.");
}

TEST_F(InstallStepUnprivileged, ARarIsNeverElevated) {
  // Leaves a marker file if it is ever run.
  stand_in_pkexec("touch '" + (out_ / "elevated").string() + "'\nexit 0\n");
  testing::write_rar(temp_ / "made.rar", testing::RarVersion::Rar5,
                     {testing::file_entry("TLVR-Maps/meta.xml", "<meta/>")});
  const auto item = downloaded("mapy", InstallStrategy::Rar{"${MTA_RESOURCES}", "TLVR-Maps"},
                               read_file(temp_ / "made.rar"), "rar");
  // The top folder is stripped, so meta.xml is written straight into resources(). As nobody this
  // fails on the first file, and no elevation is tried.
  EXPECT_EQ(install_as_nobody(resources_stage_, item),
            "Nie można utworzyć pliku " + (resources() / "meta.xml").string() + ": Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(out_ / "elevated"));
}

TEST_F(InstallStepUnprivileged, AMachineKeyThatCannotBeWrittenIsPassedOverSilently) {
  ASSERT_TRUE(platform::registry_create_key(platform::HKEY_LOCAL_MACHINE, MACHINE_KEY,
                                            platform::KEY_WRITE | platform::KEY_WOW64_32KEY));
  // Lets nobody write under the registry folder, while the machine key created above by root stays
  // out of reach.
  fs::permissions(registry_, fs::perms(0777));
  // Failing to write the machine key does not fail the call.
  EXPECT_EQ(as_nobody([&] { return store_gta_path_for_mta_installer("C:/Gry/GTA"); }), "ok");
  EXPECT_EQ(gta_path_value(platform::HKEY_CURRENT_USER, USER_KEY), reg_sz("C:\\Gry\\GTA\\"));
  EXPECT_EQ(gta_path_value(platform::HKEY_LOCAL_MACHINE, MACHINE_KEY), std::nullopt);
}

TEST_F(InstallStepUnprivileged, AUserKeyThatCannotBeCreatedIsNamed) {
  // Made by root, so nobody cannot create the user key inside it, and that failure is reported
  // with its cause.
  fs::create_directories(registry_);
  EXPECT_EQ(as_nobody([&] { return store_gta_path_for_mta_installer("C:/Gry/GTA"); }),
            "Nie można przygotować ścieżki GTA:SA dla instalatora MTA:SA: Permission denied (os error 13)");
}

#endif

}  // namespace
}  // namespace talvoren::infrastructure

#ifdef _WIN32
#include <windows.h>

namespace talvoren::infrastructure {
namespace {
// Deletes the user tree and the machine tree, both under WOW6432Node, which the 32-bit view maps
// to on 64-bit Windows, and in the plain location. Return codes are ignored, so absent keys are
// fine.
void remove_mta_keys() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Multi Theft Auto: San Andreas");
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Multi Theft Auto: San Andreas All");
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Multi Theft Auto: San Andreas All");
}
}  // namespace
}  // namespace talvoren::infrastructure
#endif
