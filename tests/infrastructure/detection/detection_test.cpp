/*
 * Tests detection of the game and client installs, with a fresh sandbox for each case. The sandbox
 * holds a file-backed registry chosen through TALVOREN_REGISTRY_DIR, LOCALAPPDATA and both
 * program-files folders under a temporary root, a signature catalogue, and a PATH whose only
 * powershell.exe is a logging shell script. Each parameterised case fills the sandbox, runs the
 * detector, and compares the whole SystemInspection with its expected value and the number of
 * script starts with its own count. Separate tests cover a blank registry value, a relative
 * LOCALAPPDATA, and the lower-level registry and product-version readers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/scoped_environment.hpp"
#include "common/signature_catalog.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/detection/detection.hpp"
#include "platform/registry.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using application::SystemInspection;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// The key holding the game's ExePath value, as read through the registry views.
constexpr std::string_view gta_key = "SOFTWARE\\Rockstar Games\\GTA San Andreas\\Installation";
// The same key spelled under WOW6432Node, so that cases can write to that node directly in either
// hive.
constexpr std::string_view gta_wow_key = "SOFTWARE\\WOW6432Node\\Rockstar Games\\GTA San Andreas\\Installation";
// For example, mta_key("1.6") ends in "\\1.6"; the expectations below take the client version from
// the name of the key that was used.
std::string mta_key(std::string_view version) {
  return "SOFTWARE\\Multi Theft Auto: San Andreas All\\" + std::string(version);
}

// One detection world: registry, profile and program-files folders of its own, and a PowerShell
// on PATH that logs each start before the stand-in answers.
class Sandbox {
 public:
  // catalogue_ is declared after root_, so root_ already exists when the catalogue path is built
  // from it.
  Sandbox() : catalogue_(root_ / "catalogue.json") {
    // Registry hives are then read from files in this folder, which the unreadable-hive test
    // relies on.
    environment_.set("TALVOREN_REGISTRY_DIR", (root_ / "registry").string());
    environment_.set("LOCALAPPDATA", local().string());
    environment_.set("ProgramFiles", program_files().string());
    environment_.set("ProgramFiles(x86)", program_files_x86().string());
    environment_.set("TALVOREN_SIGNATURE_CATALOG", catalogue_.path().string());
    // PATH holds only the bin folder, so the logging script is the only powershell.exe the
    // detector can start.
    environment_.set("PATH", (root_ / "bin").string());
    const fs::path spy = root_ / "bin" / "powershell.exe";
    // The script appends one "started" line naming the file in TALVOREN_VERSION_FILE, then uses
    // exec to hand its arguments to the demo powershell.exe, so the answer and exit status come
    // from that program.
    testing::write_file(spy, "#!/bin/sh\nprintf 'started %s\\n' \"$TALVOREN_VERSION_FILE\" >> '" + log().string() +
                                 "'\nexec '" +
                                 (testing::demo_bin_directory() / "powershell.exe").string() + "' \"$@\"\n");
    // Without execute permission a start would fail and never be logged.
    fs::permissions(spy, fs::perms::owner_all);
  }

  fs::path path(std::string_view relative) const { return root_ / relative; }
  fs::path local() const { return root_ / "local"; }
  fs::path program_files() const { return root_ / "Program Files"; }
  fs::path program_files_x86() const { return root_ / "Program Files (x86)"; }
  fs::path own_client() const { return local() / "Talvoren" / "client"; }
  fs::path log() const { return root_ / "powershell.log"; }
  // Each start writes exactly one line, so the number of newlines is the number of starts.
  int powershell_starts() const {
    const std::string text = testing::read_file(log());
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  // A file (folders made as needed) and the text form of its folder.
  fs::path file(const fs::path& path, std::string_view content = "") const {
    testing::write_file(path, content);
    return path;
  }
  void folder(const fs::path& path) const { fs::create_directories(path); }

  // Stores a string the way the registry holds it, as UTF-16LE followed by a two-byte terminating
  // zero; cases pass KEY_WOW64_32KEY to write the 32-bit view instead of the default 64-bit one.
  void value(platform::RegistryHive hive, std::string_view subkey, std::string_view name, std::string_view text,
             platform::RegistryType type = platform::REG_SZ,
             platform::RegistryAccess view = platform::KEY_WOW64_64KEY) const {
    auto data = support::utf8_to_utf16le(text);
    data.insert(data.end(), 2, std::byte{0});
    raw_value(hive, subkey, name, type, data, view);
  }
  void raw_value(platform::RegistryHive hive, std::string_view subkey, std::string_view name,
                 platform::RegistryType type, const std::vector<std::byte>& data,
                 platform::RegistryAccess view = platform::KEY_WOW64_64KEY) const {
    // The key is created if it is missing; an ASSERT in this void helper returns only from the
    // helper, so the case then fails on its expectation.
    auto key = platform::registry_create_key(hive, subkey, platform::KEY_WRITE | view);
    ASSERT_TRUE(key);
    ASSERT_TRUE(platform::registry_set_value(key->key, name, type, data));
  }
  testing::ScopedEnvironment& environment() { return environment_; }
  testing::SignatureCatalog& catalogue() { return catalogue_; }

 private:
  testing::TempDir root_;
  testing::ScopedEnvironment environment_;
  testing::SignatureCatalog catalogue_;
};

}  // namespace
}  // namespace talvoren::infrastructure

namespace talvoren::application {
// Lets gtest print a failing SystemInspection on one line, writing "none" for an empty optional
// and quoting the text of a filled one.
void PrintTo(const SystemInspection& found, std::ostream* out) {
  const auto text = [](const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; };
  *out << "{gta " << found.gtaInstalled << " " << text(found.gtaPath) << ", mta " << found.mtaInstalled << " "
       << found.mtaCompatible << " " << text(found.mtaVersion) << " " << text(found.mtaPath) << "}";
}
}  // namespace talvoren::application

namespace talvoren::infrastructure {
namespace {

// expected is built from the sandbox because paths depend on its temporary root; powershell_starts
// is the exact number of script starts, 0 unless a case gives one.
struct DetectionCase {
  std::string name;
  std::function<void(Sandbox&)> arrange;
  std::function<SystemInspection(const Sandbox&)> expected;
  int powershell_starts = 0;
};

// installed reports whether the game executable was found at the chosen place.
SystemInspection gta_only(std::string path, bool installed) {
  return {.gtaInstalled = installed, .gtaPath = std::move(path), .mtaInstalled = false, .mtaCompatible = false,
          .mtaVersion = {}, .mtaPath = {}};
}

// Only the client is found; compatible is given separately from installed.
SystemInspection mta_only(std::string path, std::optional<std::string> version, bool installed, bool compatible) {
  return {.gtaInstalled = false, .gtaPath = {}, .mtaInstalled = installed, .mtaCompatible = compatible,
          .mtaVersion = std::move(version), .mtaPath = std::move(path)};
}

std::vector<DetectionCase> cases() {
  return {
      {"QuotedExePathOfAnExistingGame",
       [](Sandbox& s) {
         // The value is quoted and names an existing file, so the quotes are dropped and the path
         // is cut back to its folder, with installed true.
         const auto exe = s.file(s.path("games/GTA San Andreas/gta_sa.exe"));
         s.value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", "\"" + exe.string() + "\"");
       },
       [](const Sandbox& s) { return gta_only(s.path("games/GTA San Andreas").string(), true); }},
      {"ExePathOfAGoneGameIsStillChosen",
       [](Sandbox& s) {
         // The named file is missing, so the value is kept whole instead of being cut to its
         // folder, and installed is false. It still beats both folder candidates that do hold the
         // executable, because the first candidate is taken without checking it.
         s.value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", s.path("games/GTA/gta_sa.exe").string());
         s.file(s.local() / "Rockstar Games" / "GTA San Andreas" / "gta_sa.exe");
         s.file(s.program_files() / "Rockstar Games" / "GTA San Andreas" / "gta_sa.exe");
       },
       [](const Sandbox& s) { return gta_only(s.path("games/GTA/gta_sa.exe").string(), false); }},
      // The machine's WOW6432Node key is already the first key's 32-bit view.
      {"MachineWow6432NodeKeyBeforeTheCurrentUser",
       [](Sandbox& s) {
         // Neither path exists, so both would report not installed, and only the reading order
         // decides between them.
         s.value(HKEY_LOCAL_MACHINE, gta_wow_key, "ExePath", s.path("machine-wow").string());
         s.value(HKEY_CURRENT_USER, gta_key, "ExePath", s.path("user").string());
       },
       [](const Sandbox& s) { return gta_only(s.path("machine-wow").string(), false); }},
      {"CurrentUserBeforeLocalAppData",
       [](Sandbox& s) {
         // A current-user registry value outranks the local folder even though only the folder
         // holds the executable.
         s.value(HKEY_CURRENT_USER, gta_wow_key, "ExePath", s.path("user-wow").string());
         s.file(s.local() / "Rockstar Games" / "GTA San Andreas" / "gta_sa.exe");
       },
       [](const Sandbox& s) { return gta_only(s.path("user-wow").string(), false); }},
      {"ThirtyTwoBitViewBeforeSixtyFourBitView",
       [](Sandbox& s) {
         // The same value is written to both views; the 32-bit one is expected, so that view is
         // read first.
         s.value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", s.path("view32").string(), platform::REG_SZ,
                 platform::KEY_WOW64_32KEY);
         s.value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", s.path("view64").string());
       },
       [](const Sandbox& s) { return gta_only(s.path("view32").string(), false); }},
      {"ExpandStringTakenLiterally",
       [](Sandbox& s) {
         // The text comes back with %ProgramFiles% unexpanded; it names no file, so it is kept
         // whole and installed is false.
         s.value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", "%ProgramFiles%\\GTA", platform::REG_EXPAND_SZ);
       },
       [](const Sandbox&) { return gta_only("%ProgramFiles%\\GTA", false); }},
      {"DwordIgnoredAsIfMissing",
       [](Sandbox& s) {
         // A DWORD is not a string and counts as missing, so detection falls through to the local
         // folder.
         s.raw_value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", platform::REG_DWORD,
                     {std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}});
         s.file(s.local() / "Rockstar Games" / "GTA San Andreas" / "gta_sa.exe");
       },
       [](const Sandbox& s) { return gta_only((s.local() / "Rockstar Games" / "GTA San Andreas").string(), true); }},
      {"EmptyValueIsTheEmptyFolder",
       [](Sandbox& s) {
         // Unquoted, the value is empty, yet it is still a found candidate with gtaPath "", so the
         // local executable is never reached.
         s.value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", "\"\"");
         s.file(s.local() / "Rockstar Games" / "GTA San Andreas" / "gta_sa.exe");
       },
       [](const Sandbox&) { return gta_only("", false); }},
      {"LocalGameNeedsItsExecutable",
       [](Sandbox& s) {
         // The local folder counts only if it holds the executable, while a program-files folder
         // counts just by existing. The result is therefore the empty folder under
         // ProgramFiles(x86), with installed false.
         s.folder(s.local() / "Rockstar Games" / "GTA San Andreas");
         s.folder(s.program_files_x86() / "Steam" / "steamapps" / "common" / "Grand Theft Auto San Andreas");
       },
       [](const Sandbox& s) {
         return gta_only(
             (s.program_files_x86() / "Steam" / "steamapps" / "common" / "Grand Theft Auto San Andreas").string(),
             false);
       }},
      {"ProgramFilesBeforeProgramFilesX86",
       [](Sandbox& s) {
         // Both program-files folders hold the executable, in different layouts; the ProgramFiles
         // one is expected, so it is searched first.
         s.file(s.program_files() / "Steam" / "steamapps" / "common" / "Grand Theft Auto San Andreas" / "gta_sa.exe");
         s.file(s.program_files_x86() / "Rockstar Games" / "GTA San Andreas" / "gta_sa.exe");
       },
       [](const Sandbox& s) {
         return gta_only(
             (s.program_files() / "Steam" / "steamapps" / "common" / "Grand Theft Auto San Andreas").string(), true);
       }},
      {"LastRunLocationWithoutTheExecutable",
       [](Sandbox& s) {
         // The key's folder lacks the executable, but the key still outranks the program-files and
         // own-client folders that have it. The result has version 1.6 from the key name and is
         // neither installed nor compatible.
         s.folder(s.path("mta16"));
         s.value(HKEY_LOCAL_MACHINE, mta_key("1.6"), "Last Run Location", s.path("mta16").string());
         s.file(s.program_files() / "MTA San Andreas 1.6" / "Multi Theft Auto.exe");
         s.file(s.own_client() / "Multi Theft Auto.exe");
       },
       [](const Sandbox& s) { return mta_only(s.path("mta16").string(), "1.6", false, false); }},
      {"The15KeyWinsOverA16Folder",
       [](Sandbox& s) {
         // A 1.5 key under the current user beats a 1.6 folder in ProgramFiles; the client is
         // installed, but 1.5 is not compatible.
         s.file(s.path("mta15/Multi Theft Auto.exe"));
         s.value(HKEY_CURRENT_USER, mta_key("1.5"), "Last Run Location", s.path("mta15").string());
         s.file(s.program_files() / "MTA San Andreas 1.6" / "Multi Theft Auto.exe");
       },
       [](const Sandbox& s) { return mta_only(s.path("mta15").string(), "1.5", true, false); }},
      {"ValueOnlyInTheSixtyFourBitView",
       [](Sandbox& s) {
         // Only the 64-bit view holds the value, and it is still found; an installed 1.6 counts as
         // compatible.
         s.file(s.path("mta/Multi Theft Auto.exe"));
         s.value(HKEY_LOCAL_MACHINE, mta_key("1.6"), "Last Run Location", s.path("mta").string());
       },
       [](const Sandbox& s) { return mta_only(s.path("mta").string(), "1.6", true, true); }},
      {"ValueOnlyInTheThirtyTwoBitView",
       [](Sandbox& s) {
         // A 1.4 value found only in the 32-bit view counts too, but 1.4 is not compatible.
         s.file(s.path("mta/Multi Theft Auto.exe"));
         s.value(HKEY_LOCAL_MACHINE, mta_key("1.4"), "Last Run Location", s.path("mta").string(), platform::REG_SZ,
                 platform::KEY_WOW64_32KEY);
       },
       [](const Sandbox& s) { return mta_only(s.path("mta").string(), "1.4", true, false); }},
      {"VersionFileBetweenBlanksNeedsNoPowerShell",
       [](Sandbox& s) {
         // Surrounding spaces, tabs and line ends are trimmed to 1.6.0; reading the file succeeds,
         // so the script is never started.
         s.file(s.own_client() / "Multi Theft Auto.exe");
         s.file(s.own_client() / "version.txt", " \t1.6.0 \r\n");
       },
       [](const Sandbox& s) { return mta_only(s.own_client().string(), "1.6.0", true, true); }},
      {"EmptyVersionFileAsksPowerShellWhichKnowsNothing",
       [](Sandbox& s) {
         // A file holding only blanks counts as no version, so the script is started once; it
         // knows nothing of this executable, and an unknown version is not compatible.
         s.file(s.own_client() / "Multi Theft Auto.exe");
         s.file(s.own_client() / "version.txt", " \n");
       },
       [](const Sandbox& s) { return mta_only(s.own_client().string(), std::nullopt, true, false); }, 1},
      {"MissingVersionFileAsksPowerShellForTheProductVersion",
       [](Sandbox& s) {
         const auto exe = s.file(s.own_client() / "Multi Theft Auto.exe", "client 1.6");
         s.catalogue().add(exe, {.status = "Valid", .thumbprint = "", .subject = "", .product_version = "1.6.0.22"});
       },
       [](const Sandbox& s) { return mta_only(s.own_client().string(), "1.6.0.22", true, true); }, 1},
      {"VersionFileThatIsNotUtf8AsksPowerShell",
       [](Sandbox& s) {
         const auto exe = s.file(s.own_client() / "Multi Theft Auto.exe", "client 1.5");
         // The trailing 0xFF byte makes the file invalid UTF-8, so it is treated like a missing
         // file and the version comes from the query.
         s.file(s.own_client() / "version.txt", "1.6\xFF");
         s.catalogue().add(exe, {.status = "Valid", .thumbprint = "", .subject = "", .product_version = "1.5.9"});
       },
       [](const Sandbox& s) { return mta_only(s.own_client().string(), "1.5.9", true, false); }, 1},
      // A folder named like the version file is unreadable like any other such file.
      {"VersionFileThatIsAFolderAsksPowerShell",
       [](Sandbox& s) {
         const auto exe = s.file(s.own_client() / "Multi Theft Auto.exe", "client 1.6");
         s.folder(s.own_client() / "version.txt");
         s.catalogue().add(exe, {.status = "Valid", .thumbprint = "", .subject = "", .product_version = "1.6.0.7"});
       },
       [](const Sandbox& s) { return mta_only(s.own_client().string(), "1.6.0.7", true, true); }, 1},
      {"OnlyProgramFilesX86Mta15",
       [](Sandbox& s) { s.folder(s.program_files_x86() / "MTA San Andreas 1.5"); },
       [](const Sandbox& s) {
         return mta_only((s.program_files_x86() / "MTA San Andreas 1.5").string(), "1.5", false, false);
       }},
      {"Mta16UnderEitherProgramFilesBeforeTheMultiTheftAutoFolder",
       [](Sandbox& s) {
         // The 1.6 folder directly under ProgramFiles(x86) outranks the one nested one level
         // deeper in ProgramFiles.
         s.folder(s.program_files() / "Multi Theft Auto" / "MTA San Andreas 1.6");
         s.file(s.program_files_x86() / "MTA San Andreas 1.6" / "Multi Theft Auto.exe");
       },
       [](const Sandbox& s) {
         return mta_only((s.program_files_x86() / "MTA San Andreas 1.6").string(), "1.6", true, true);
       }},
      {"WithoutLocalAppDataItsFoldersAreSkipped",
       [](Sandbox& s) {
         s.file(s.local() / "Rockstar Games" / "GTA San Andreas" / "gta_sa.exe");
         s.file(s.own_client() / "Multi Theft Auto.exe");
         // The variable is removed after the files are written, so the local game and own-client
         // folders stop being candidates and the result is fully empty.
         s.environment().unset("LOCALAPPDATA");
       },
       [](const Sandbox&) { return SystemInspection{}; }},
      {"NothingAnywhere", [](Sandbox&) {}, [](const Sandbox&) { return SystemInspection{}; }},
  };
}

// Failure messages name a case by its name field.
void PrintTo(const DetectionCase& c, std::ostream* out) { *out << c.name; }

class Detection : public ::testing::TestWithParam<DetectionCase> {};

// A fresh sandbox per case; the start count is checked as well, so a version query that was not
// needed fails the case.
TEST_P(Detection, ChoosesTheFirstCandidateThatApplies) {
  Sandbox sandbox;
  GetParam().arrange(sandbox);
  EnvironmentDetector detector;
  EXPECT_EQ(detector.inspect_environment(), GetParam().expected(sandbox));
  EXPECT_EQ(sandbox.powershell_starts(), GetParam().powershell_starts);
}

// The name generator gives each test its case's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Detection, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// A blank registry value names no folder: the game is not looked for in the current folder.
TEST(DetectionOfABlankValue, NeverLooksInTheCurrentFolder) {
  Sandbox sandbox;
  // An empty string and a pair of quotes: both are blank once unquoted.
  sandbox.value(HKEY_LOCAL_MACHINE, gta_key, "ExePath", "");
  sandbox.value(HKEY_LOCAL_MACHINE, mta_key("1.6"), "Last Run Location", "\"\"");
  sandbox.file(sandbox.path("current/gta_sa.exe"));
  sandbox.file(sandbox.path("current/Multi Theft Auto.exe"));
  // The current folder is restored right after the call, so later tests run from where they
  // started.
  const fs::path previous = fs::current_path();
  fs::current_path(sandbox.path("current"));
  const SystemInspection found = inspect_environment();
  fs::current_path(previous);
  // Empty paths and not installed, even though both executables sit in the current folder; version
  // 1.6 still comes from the key name.
  EXPECT_EQ(found, (SystemInspection{.gtaInstalled = false, .gtaPath = "", .mtaInstalled = false,
                                     .mtaCompatible = false, .mtaVersion = "1.6", .mtaPath = ""}));
}

// PowerShell may start in another folder: it is handed the file's full path, also when
// LOCALAPPDATA is relative.
TEST(DetectionWithARelativeLocalAppData, HandsPowerShellTheFullPath) {
  Sandbox sandbox;
  sandbox.file(sandbox.own_client() / "Multi Theft Auto.exe");
  // Set after the file is written, so the same client folder is reached through "local" once the
  // current folder is the sandbox root.
  sandbox.environment().set("LOCALAPPDATA", "local");
  const testing::ScopedCurrentFolder folder(sandbox.path(""));
  // The absolute current folder, used to build the full path that the script must have logged.
  const fs::path here = testing::ScopedCurrentFolder::here();
  const SystemInspection found = inspect_environment();
  // The reported folder keeps the relative form given in LOCALAPPDATA; only the path handed to the
  // script is made absolute.
  EXPECT_EQ(found.mtaPath, (fs::path("local") / "Talvoren" / "client").string());
  EXPECT_EQ(testing::read_file(sandbox.log()),
            "started " + (here / "local" / "Talvoren" / "client" / "Multi Theft Auto.exe").string() + "\n");
}

TEST(ReadRegistryString, ReadsLongAndMultiStringValuesAndNamesTheFolderOfAFile) {
  Sandbox sandbox;
  // A value of more than 1500 characters must come back whole.
  const std::string long_folder = sandbox.path(std::string(1500, 'x')).string();
  sandbox.value(HKEY_CURRENT_USER, "Software\\T", "Long", long_folder);
  EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, "Software\\T", "Long"), fs::path(long_folder));

  // The two strings of a multi-string value come back joined by one newline.
  sandbox.value(HKEY_CURRENT_USER, "Software\\T", "Multi", std::string("a\0b\0", 4), platform::REG_MULTI_SZ);
  EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, "Software\\T", "Multi"), fs::path("a\nb"));

  const auto exe = sandbox.file(sandbox.path("game/gta_sa.exe"));
  // Two leading quotes and one trailing quote are all dropped; the rest names an existing file, so
  // its folder is returned.
  sandbox.value(HKEY_CURRENT_USER, "Software\\T", "File", "\"\"" + exe.string() + "\"");
  EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, "Software\\T", "File"), sandbox.path("game"));

  // A missing value and a missing key both give no path.
  EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, "Software\\T", "Missing"), std::nullopt);
  EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, "Software\\Missing", "Long"), std::nullopt);
}

TEST(ReadRegistryString, AHiveThatCannotBeReadCountsAsAbsent) {
  Sandbox sandbox;
  // A hive file that cannot be parsed makes the read give no value, while opening the key reports
  // EBADMSG.
  testing::write_file(sandbox.path("registry/HKEY_LOCAL_MACHINE.reg"), "not a registry file");
  EXPECT_EQ(read_registry_string(HKEY_LOCAL_MACHINE, gta_key, "ExePath"), std::nullopt);
  EXPECT_EQ(open_registry_key(HKEY_LOCAL_MACHINE, gta_key, platform::KEY_READ).error().code, EBADMSG);
}

TEST(ReadProductVersion, AsksPowerShellWithThePathOnlyInTheEnvironment) {
  Sandbox sandbox;
  // A name PowerShell would read as a wildcard or a second command.
  const auto exe = sandbox.file(sandbox.path("it's [1] $x; exit 3.exe"), "x");
  // The leading space and trailing tab in the catalogue's version are trimmed from the result.
  sandbox.catalogue().add(exe, {.status = "Valid", .thumbprint = "", .subject = "", .product_version = " 1.6.1\t"});
  EXPECT_EQ(read_product_version(exe), "1.6.1");
  // A file that does not exist has no version.
  EXPECT_EQ(read_product_version(sandbox.path("missing.exe")), std::nullopt);
  // With no PowerShell on PATH the query cannot start and gives no version rather than an error.
  sandbox.environment().set("PATH", sandbox.path("nowhere").string());
  EXPECT_EQ(read_product_version(exe), std::nullopt);
}

}  // namespace
}  // namespace talvoren::infrastructure
