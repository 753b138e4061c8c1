// Whole runs of the Windows launcher's engine under Wine: the workflow with the real adapters and a
// recording event publisher, against the demo server (a Linux process on 127.0.0.1), in the Wine
// user's own folders and registry. scripts/test-windows starts the server for each case, in a Wine
// prefix of the case's own, and names the case's server through the environment:
//   TALVOREN_WHOLE_RUN_MANIFEST_URL   the manifest address
//   TALVOREN_WHOLE_RUN_PUBLIC_KEY     the demo world's manifest key, 64 hexadecimal digits
//   TALVOREN_WHOLE_RUN_CA_FILE        the demo world's CA, which the downloads trust
//   TALVOREN_WHOLE_RUN_SERVED         the folder the server serves (its manifest.json unsigned)
//   TALVOREN_WHOLE_RUN_ENDING         for the endings' case: which one the server plays
//   TALVOREN_SIGNATURE_CATALOG        read by the powershell.exe stand-in beside this program
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "application/cqrs.hpp"
#include "application/state.hpp"
#include "common/recording_events.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/client_files/shortcut.hpp"
#include "installed_product.hpp"
#include "infrastructure/detection/detection.hpp"
#include "infrastructure/elevated_mode/elevated_mode.hpp"
#include "infrastructure/installing/install_step.hpp"
#include "infrastructure/items/item_installer.hpp"
#include "infrastructure/manifest/https_manifest_source.hpp"
#include "model/manifest_json.hpp"
#include "platform/environment.hpp"
#include "platform/registry.hpp"
#include "support/utf8.hpp"

namespace talvoren {
namespace {

namespace fs = std::filesystem;
using application::ProgressPhase;
using application::ProgressUpdate;
using testing::read_file;

constexpr std::string_view FINAL_NOTE =
    "Instalacja i weryfikacja zakończone. Skrót Talvoren znajduje się na pulpicie.";
constexpr std::string_view CANCELLED = "Instalacja została anulowana.";

std::string required(const char* name) {
  const auto value = platform::environment_variable(name);
  if (!value || value->empty()) {
    throw std::runtime_error(std::string(name) + " is not set: scripts/test-windows starts these whole runs");
  }
  return *value;
}

fs::path path_of(const char* variable) {
  return support::path_from_utf8(required(variable));
}

// A REG_SZ value read back through the seam (RegOpenKeyExW, RegQueryValueExW), 32-bit view.
std::optional<std::string> registry_string(platform::RegistryHive hive, std::string_view subkey,
                                           std::string_view name) {
  const auto key = platform::registry_open_key(hive, subkey, platform::KEY_READ | platform::KEY_WOW64_32KEY);
  if (!key) return std::nullopt;
  std::vector<std::byte> buffer(4096);
  const auto answer = platform::registry_query_value(*key, name, buffer);
  if (!answer || answer->type != platform::REG_SZ ||
      answer->outcome != platform::RegistryValueQuery::Outcome::complete) {
    return std::nullopt;
  }
  std::string text = support::utf16le_to_utf8(std::span(buffer).first(answer->size));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

bool has(const std::vector<ProgressUpdate>& records, std::string_view stage, ProgressPhase phase,
         std::string_view detail) {
  for (const auto& each : records) {
    if (each.stageId == stage && each.phase == phase && each.detail == detail) return true;
  }
  return false;
}

bool downloaded_in(const std::vector<ProgressUpdate>& records, std::string_view stage) {
  for (const auto& each : records) {
    if (each.stageId == stage && each.phase == ProgressPhase::Downloading) return true;
  }
  return false;
}

class WholeRunUnderWine : public ::testing::Test {
 protected:
  WholeRunUnderWine()
      : ca_pem_(read_file(path_of("TALVOREN_WHOLE_RUN_CA_FILE"))),
        public_key_(required("TALVOREN_WHOLE_RUN_PUBLIC_KEY")),
        manifest_url_(required("TALVOREN_WHOLE_RUN_MANIFEST_URL")),
        served_(path_of("TALVOREN_WHOLE_RUN_SERVED")) {
    auto manifest = model::read_manifest(read_file(served_ / "manifest.json"));
    if (!manifest) throw std::runtime_error("the served manifest does not read: " + manifest.error());
    manifest_ = std::move(*manifest);
  }

  application::InstallationPorts ports() {
    application::InstallationPorts ports;
    ports.manifest_source = std::make_shared<infrastructure::manifest::HttpsManifestSource>(ca_pem_, public_key_);
    ports.environment_inspector = std::make_shared<infrastructure::EnvironmentDetector>();
    ports.item_installer = std::make_shared<infrastructure::ItemInstallerAdapter>(ca_pem_);
    ports.shortcut_creator = std::make_shared<infrastructure::DesktopShortcutCreator>();
    ports.events = events_;
    return ports;
  }

  support::Status run() { return application::run_installation_workflow(state_, ports(), manifest_url_); }

  // The Wine user's folders, as the launcher finds them.
  fs::path local_app_data() const { return path_of("LOCALAPPDATA"); }
  fs::path gta() const { return path_of("ProgramFiles(x86)") / "Rockstar Games" / "GTA San Andreas"; }
  fs::path mta() const { return path_of("ProgramFiles(x86)") / "MTA San Andreas 1.6"; }
  fs::path uuid() const { return mta() / "mods" / "deathmatch" / "priv" / "B935F1" / "TLVR-Core" / "uuid"; }
  fs::path shortcut() const { return path_of("USERPROFILE") / "Desktop" / "Talvoren_RP.url"; }

  const model::ManifestItem& item(std::string_view id) const {
    for (const auto& stage : manifest_.stages) {
      for (const auto& each : stage.items) {
        if (each.id == id) return each;
      }
    }
    throw std::runtime_error("the served manifest has no item " + std::string(id));
  }

  // Whatever the ending, no temporary download is left behind.
  void expect_no_temporary_file() const {
    const fs::path downloads = local_app_data() / "Talvoren" / "downloads";
    std::error_code error;
    if (!fs::exists(downloads, error)) return;
    for (const auto& entry : fs::directory_iterator(downloads)) {
      ADD_FAILURE() << "left behind: " << support::display_path(entry.path());
    }
  }

  std::string ca_pem_;
  std::string public_key_;
  std::string manifest_url_;
  fs::path served_;
  model::Manifest manifest_;
  application::ApplicationState state_;
  std::shared_ptr<testing::RecordingEvents> events_ = std::make_shared<testing::RecordingEvents>();
};

TEST_F(WholeRunUnderWine, AFreshComputerEndsReadyToPlay) {
  ASSERT_FALSE(fs::exists(gta())) << "a fresh Wine prefix holds no GTA:SA";
  const auto ended = run();
  ASSERT_TRUE(ended) << ended.error();

  // GTA:SA from its RAR archive.
  for (const auto& file : item("gta-sa").repository) {
    EXPECT_EQ(fs::file_size(gta() / support::path_from_utf8(file.path)), file.size) << file.path;
  }
  // The installer was told where GTA:SA is, in the real registry, before it ran elevated; it read
  // the value back and recorded itself under the machine's key.
  const std::string gta_value = infrastructure::gta_path_registry_text(gta());
  EXPECT_EQ(registry_string(platform::HKEY_CURRENT_USER, "SOFTWARE\\Multi Theft Auto: San Andreas", "GTA:SA Path"),
            gta_value);
  EXPECT_EQ(registry_string(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Multi Theft Auto: San Andreas All\\Common",
                            "GTA:SA Path"),
            gta_value);
  EXPECT_EQ(registry_string(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Multi Theft Auto: San Andreas All\\1.6",
                            "Last Run Location"),
            support::display_path(mta()));
  EXPECT_TRUE(fs::is_regular_file(mta() / "Multi Theft Auto.exe"));

  // The copy, the Windows Installer package through Wine's own msiexec, and the resources.
  EXPECT_EQ(read_file(mta() / "MTA" / "config" / "talvoren-servers.xml"), read_file(served_ / "talvoren-servers.xml"));
  const fs::path voice = local_app_data() / "Talvoren" / "voice";
  EXPECT_TRUE(fs::is_regular_file(voice / "TalvorenVoice.exe"));
  EXPECT_TRUE(fs::is_regular_file(voice / "voice.ini"));
  EXPECT_TRUE(testing::windows_installer_has_product(TALVOREN_DEMO_VOICE_PRODUCT_CODE));
  for (const auto& file : item("talvoren-resources").repository) {
    EXPECT_EQ(fs::file_size(mta() / "mods" / "deathmatch" / "resources" / support::path_from_utf8(file.path)),
              file.size)
        << file.path;
  }

  // The client identifier and the desktop shortcut in the Wine user's folders.
  const std::string id = read_file(uuid());
  ASSERT_EQ(id.size(), 36U);
  EXPECT_EQ(id[14], '7');
  EXPECT_EQ(read_file(shortcut()), "[InternetShortcut]\r\nURL=mtasa://127.0.0.1:22003\r\nIconFile=" +
                                       support::display_path(platform::current_executable_path().value()) +
                                       "\r\nIconIndex=0\r\n");

  const auto records = events_->updates();
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(downloaded_in(records, "gta"));
  EXPECT_TRUE(downloaded_in(records, "mta"));
  EXPECT_EQ(records.back().stageId, "shortcut");
  EXPECT_EQ(records.back().phase, ProgressPhase::Complete);
  EXPECT_EQ(records.back().detail, FINAL_NOTE);
  expect_no_temporary_file();
}

// Run after the fresh computer's case, in the same Wine prefix and against the same server.
TEST_F(WholeRunUnderWine, TheSameComputerAgainFindsEverythingInstalled) {
  ASSERT_TRUE(fs::is_regular_file(mta() / "Multi Theft Auto.exe") && fs::is_regular_file(uuid()))
      << "this case follows AFreshComputerEndsReadyToPlay in the same Wine prefix";
  const std::string id = read_file(uuid());
  const auto ended = run();
  ASSERT_TRUE(ended) << ended.error();

  const auto records = events_->updates();
  EXPECT_TRUE(has(records, "gta", ProgressPhase::Complete, "MTA:SA jest już zainstalowane - pomijam instalację GTA:SA."));
  EXPECT_TRUE(has(records, "mta", ProgressPhase::Complete, "MTA:SA 1.6 nie wymaga ponownej instalacji."));
  EXPECT_FALSE(downloaded_in(records, "gta"));
  EXPECT_FALSE(downloaded_in(records, "mta"));
  EXPECT_EQ(read_file(uuid()), id);
  // The package installs again over itself.
  EXPECT_TRUE(testing::windows_installer_has_product(TALVOREN_DEMO_VOICE_PRODUCT_CODE));
  EXPECT_TRUE(fs::is_regular_file(local_app_data() / "Talvoren" / "voice" / "TalvorenVoice.exe"));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().detail, FINAL_NOTE);
  expect_no_temporary_file();
}

// The server plays the ending TALVOREN_WHOLE_RUN_ENDING names.
TEST_F(WholeRunUnderWine, AnEndingEndsWithItsMessageAndLeavesNoTemporaryFile) {
  struct Ending {
    std::string_view word;
    std::string_view message;
  };
  constexpr Ending endings[] = {
      {"wrong-digest", "Suma kontrolna SHA-256 jest nieprawidłowa."},
      {"cut-download", "Błąd połączenia podczas pobierania gta-sa: request or response body error"},
      {"tampered-installer", "Podpis cyfrowy ma status: NotSigned."},
  };
  const std::string word = required("TALVOREN_WHOLE_RUN_ENDING");
  const Ending* ending = nullptr;
  for (const auto& each : endings) {
    if (each.word == word) ending = &each;
  }
  ASSERT_NE(ending, nullptr) << "no expected message for the ending " << word;
  const auto ended = run();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), ending->message);
  expect_no_temporary_file();
}

// The server sends half of the GTA:SA archive and then nothing: only the cancel ends the run.
TEST_F(WholeRunUnderWine, CancellingWhileTheServerStallsEndsAsCancelled) {
  std::atomic<bool> ended{false};
  std::atomic<bool> saw_half{false};
  std::thread page([&] {
    // Half the archive arrives at once and no record may follow it: the file on disk tells.
    saw_half.store(testing::wait_for_file_of_size(local_app_data() / "Talvoren" / "downloads",
                                                  item("gta-sa").size / 2, [&] { return ended.load(); }));
    state_.cancel.store(true);
  });
  const auto result = run();
  ended.store(true);
  page.join();
  EXPECT_TRUE(saw_half.load()) << "half of the archive never arrived";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), CANCELLED);
  EXPECT_FALSE(fs::exists(gta() / "gta_sa.exe"));
  expect_no_temporary_file();
}

}  // namespace
}  // namespace talvoren

// Like the launcher's own main, the elevated mode comes first: a resources folder or client
// folder the run cannot write is written by this program started again elevated.
int main(int argc, char** argv) {
  if (const auto exit_code = talvoren::infrastructure::run_elevated_mode()) {
    return *exit_code;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
