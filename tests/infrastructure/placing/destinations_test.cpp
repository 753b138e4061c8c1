/*
 * Checks the placing helpers against one fixed set of install folders. resolve_destination maps a
 * stage and a destination that starts with a placeholder to an absolute folder or to a refusal
 * text. needs_elevation decides when a write must go through the elevated copy, and
 * substitute_placeholders and the argument expanders rewrite installer command lines. Every case
 * builds its input with locations(), which can leave the detected folders unset, and with stage(),
 * which pairs an id with an action. The resolver cases run as one parameterised suite, so each row
 * reports its own stage id and destination.
 */
#include "infrastructure/placing/destinations.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "common/unprivileged.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using application::InstallLocations;

// Refusal text for any destination that does not begin with one of the exact placeholders the
// resolver accepts.
constexpr std::string_view not_allowed = "Cel instalacji musi używać dozwolonego katalogu użytkownika.";
// Refusal text for the resources stage when mta_dir is unset; that is the only case in which that
// stage fails.
constexpr std::string_view no_mta_for_resources =
    "Nie znaleziono katalogu instalacyjnego MTA:SA dla zasobów Talvoren.";

// Fixed folders shared by all tests. With detected false, gta_dir and mta_dir keep their defaults.
// ${GTA_DIR}, ${MTA_DIR} and ${MTA_RESOURCES} then report as not yet available, and
// substitute_placeholders falls back from ${GTA_DIR} to gta_install_dir.
InstallLocations locations(bool detected = true) {
  InstallLocations result;
  result.app_data_dir = "/home/gracz/AppData/Local/Talvoren";
  result.gta_install_dir = "/home/gracz/AppData/Local/Rockstar Games/GTA San Andreas";
  result.client_dir = "/home/gracz/AppData/Local/Talvoren/client";
  if (detected) {
    result.gta_dir = "/games/GTA SA";
    result.mta_dir = "/games/MTA";
  }
  return result;
}

// Only the id and the action are set. The tests rely on the id "resources" (matched
// case-sensitively, since "Resources" takes the normal path) and on the EnsureMta action to reach
// the special paths.
model::ManifestStage stage(std::string id, model::StageAction::Variant action = model::StageAction::ProcessItems{}) {
  model::ManifestStage result;
  result.id = std::move(id);
  result.action.value = std::move(action);
  return result;
}

// Where the resources stage always lands and what ${MTA_RESOURCES} expands to:
// mods/deathmatch/resources under mta_dir.
const fs::path resources = fs::path("/games/MTA") / "mods" / "deathmatch" / "resources";

// One resolver row: the stage id and the raw destination go in, and expected holds either the
// resolved path or the exact refusal text.
struct DestinationCase {
  std::string stage_id;
  std::string destination;
  bool detected;
  std::string expected;  // a path, or the message when `fails`
  bool fails = false;
};

// Lets gtest name a failing row by its stage id and destination instead of printing the struct as
// raw bytes.
void PrintTo(const DestinationCase& c, std::ostream* out) { *out << c.stage_id << " " << c.destination; }

class ResolveDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(ResolveDestination, GivesAnAllowedFolderOrTheReason) {
  const DestinationCase& c = GetParam();
  // Each row gets a fresh ProcessItems stage, so only the id, the destination and the detected
  // flag vary the resolver's inputs.
  const auto resolved = resolve_destination(stage(c.stage_id), c.destination, locations(c.detected));
  if (c.fails) {
    // The streamed text is built only when the assertion fails, which is when a path came back, so
    // there is a path to print.
    ASSERT_FALSE(resolved) << resolved->string();
    // The whole refusal text must match, including the rest of the destination that it quotes.
    EXPECT_EQ(resolved.error(), c.expected);
  } else {
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, fs::path(c.expected));
  }
}

// The resources stage ignores its destination and needs only mta_dir. Other stages must start with
// an exact upper-case placeholder, and ${USER_GAMES} is a second name for gta_install_dir. After
// the placeholder, no separator is needed, slashes and backslashes both split components, and
// leading separators are dropped. A '..' component, a drive prefix at the start of the rest, or a
// NUL is refused with the rest quoted. A placeholder that needs an undetected folder is refused
// before the rest is checked, as the '..' rows without detection show.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveDestination,
    ::testing::Values(
        // The resources stage ignores the destination entirely.
        DestinationCase{"resources", "${APP_DATA}\\..\\..\\x", true, resources.string()},
        DestinationCase{"resources", "C:\\Windows", true, resources.string()},
        DestinationCase{"resources", "${APP_DATA}", false, std::string(no_mta_for_resources), true},
        DestinationCase{"Resources", "${APP_DATA}\\x", true, "/home/gracz/AppData/Local/Talvoren/x"},
        DestinationCase{"mods", "${GTA_INSTALL_DIR}", true,
                        "/home/gracz/AppData/Local/Rockstar Games/GTA San Andreas"},
        DestinationCase{"mods", "${GTA_INSTALL_DIR}\\/\\models", true,
                        "/home/gracz/AppData/Local/Rockstar Games/GTA San Andreas/models"},
        DestinationCase{"mods", "${USER_GAMES}/a\\b", true,
                        "/home/gracz/AppData/Local/Rockstar Games/GTA San Andreas/a/b"},
        DestinationCase{"mods", "${APP_DATA}cache", true, "/home/gracz/AppData/Local/Talvoren/cache"},
        DestinationCase{"mods", "${MTA_USER_DIR}\\skins", true,
                        "/home/gracz/AppData/Local/Talvoren/client/skins"},
        DestinationCase{"mods", "${GTA_DIR}\\modloader", true, "/games/GTA SA/modloader"},
        DestinationCase{"mods", "${MTA_DIR}", true, "/games/MTA"},
        DestinationCase{"mods", "${MTA_RESOURCES}\\TLVR-Core", true, (resources / "TLVR-Core").string()},
        DestinationCase{"mods", "${MTA_RESOURCES}\\..\\x", false,
                        "Ścieżka ${MTA_RESOURCES} nie jest jeszcze dostępna.", true},
        DestinationCase{"mods", "${GTA_DIR}\\..\\x", false, "Ścieżka ${GTA_DIR} nie jest jeszcze dostępna.",
                        true},
        DestinationCase{"mods", "${MTA_DIR}\\x", false, "Ścieżka ${MTA_DIR} nie jest jeszcze dostępna.", true},
        DestinationCase{"mods", "${APP_DATA}\\..\\Windows", true,
                        "Niedozwolona ścieżka względna: ..\\Windows", true},
        // Leading separators of the rest are dropped; a drive is a prefix only at the start.
        DestinationCase{"mods", "${APP_DATA}\\\\\\server\\share", true,
                        "/home/gracz/AppData/Local/Talvoren/server/share"},
        DestinationCase{"mods", "${APP_DATA}\\a\\C:\\b", true, "/home/gracz/AppData/Local/Talvoren/a/C:/b"},
        DestinationCase{"mods", "${APP_DATA}C:\\b", true, "Niedozwolona ścieżka względna: C:\\b", true},
        DestinationCase{"mods", "${APP_DATA}/./x/../y", true, "Niedozwolona ścieżka względna: ./x/../y",
                        true},
        // A NUL would cut the path to "${APP_DATA}/.." on disk.
        DestinationCase{"mods", std::string("${APP_DATA}..") + '\0', true,
                        std::string("Niedozwolona ścieżka względna: ..") + '\0', true},
        DestinationCase{"mods", "${app_data}\\x", true, std::string(not_allowed), true},
        DestinationCase{"mods", "C:\\Games", true, std::string(not_allowed), true},
        DestinationCase{"mods", "", true, std::string(not_allowed), true},
        DestinationCase{"mods", "${TEMP}\\x", true, std::string(not_allowed), true},
        DestinationCase{"mods", " ${APP_DATA}", true, std::string(not_allowed), true}));

// needs_elevation answers true only for the stage id "resources" with a target its caller cannot
// write. A missing target under a writable temp folder, or any other stage, gives false.
TEST(NeedsElevation, OnlyAResourcesTargetThatCannotBeWritten) {
  talvoren::testing::TempDir dir;
  EXPECT_FALSE(needs_elevation(stage("resources"), dir / "not" / "yet"));
  EXPECT_FALSE(needs_elevation(stage("Resources"), "/nonexistent/anywhere"));

  // A folder only root may write: the resources stage must go through the elevated copy,
  // every other stage never asks.
  const fs::path locked = dir / "locked";
  // Both the temp folder and locked are set to 0755, and they belong to root because the test only
  // goes on as root. The unprivileged user can enter them but cannot create locked/mods, which is
  // the case that needs elevation.
  fs::create_directory(locked);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(locked.c_str(), 0755);
  // Both stages are checked inside one unprivileged run. The lambda folds the two answers into 0
  // when the resources stage asks and the other does not, else 1, and the result of
  // run_as_unprivileged_user is compared with 0.
  const auto check = [&] {
    const bool resources_stage = needs_elevation(stage("resources"), locked / "mods");
    const bool other_stage = needs_elevation(stage("Resources"), locked / "mods");
    return resources_stage && !other_stage ? 0 : 1;
  };
  // The skip comes after the setup, so without root the folders are created but nothing is
  // asserted.
  if (!talvoren::testing::running_as_root()) {
    GTEST_SKIP() << "needs root to drop to an unprivileged user";
  }
  EXPECT_EQ(talvoren::testing::run_as_unprivileged_user(check), 0);
}

// Five placeholders are replaced at every occurrence: ${APP_DATA}, ${USER_GAMES} and
// ${GTA_INSTALL_DIR} (both giving gta_install_dir), ${MTA_USER_DIR} and ${GTA_DIR}, which falls
// back to gta_install_dir when gta_dir is unset. Unlike in resolve_destination, ${MTA_DIR},
// ${MTA_RESOURCES}, and lower-case or unknown names stay as written.
TEST(SubstitutePlaceholders, ReplacesTheFiveArgumentPlaceholdersEverywhere) {
  const InstallLocations with = locations(true);
  const InstallLocations without = locations(false);
  EXPECT_EQ(substitute_placeholders("/d=${APP_DATA}", with), "/d=/home/gracz/AppData/Local/Talvoren");
  EXPECT_EQ(substitute_placeholders("${USER_GAMES}|${GTA_INSTALL_DIR}|${USER_GAMES}", with),
            "/home/gracz/AppData/Local/Rockstar Games/GTA San Andreas|/home/gracz/AppData/Local/Rockstar "
            "Games/GTA San Andreas|/home/gracz/AppData/Local/Rockstar Games/GTA San Andreas");
  EXPECT_EQ(substitute_placeholders("${MTA_USER_DIR}", with), "/home/gracz/AppData/Local/Talvoren/client");
  EXPECT_EQ(substitute_placeholders("${GTA_DIR}", with), "/games/GTA SA");
  EXPECT_EQ(substitute_placeholders("${GTA_DIR}", without),
            "/home/gracz/AppData/Local/Rockstar Games/GTA San Andreas");
  EXPECT_EQ(substitute_placeholders("${MTA_DIR} ${MTA_RESOURCES} ${app_data} ${X}", with),
            "${MTA_DIR} ${MTA_RESOURCES} ${app_data} ${X}");
}

// An installer may start in another folder: relative folders (a relative LOCALAPPDATA) are
// handed over completed.
TEST(SubstitutePlaceholders, HandsFullPathsForRelativeFolders) {
  talvoren::testing::TempDir dir;
  // The current folder is switched to the temp folder for this test's scope, so the relative
  // locations below resolve inside it. here() is read after the switch to build the expected
  // absolute paths.
  const talvoren::testing::ScopedCurrentFolder folder(dir.path());
  const fs::path here = talvoren::testing::ScopedCurrentFolder::here();
  InstallLocations relative;
  relative.app_data_dir = "local/Talvoren";
  relative.gta_install_dir = "local/Rockstar Games/GTA San Andreas";
  relative.client_dir = "local/Talvoren/client";
  // No gta_dir is set here, so ${GTA_DIR} falls back to the relative gta_install_dir, which is
  // completed the same way.
  EXPECT_EQ(substitute_placeholders("/d=${APP_DATA} ${MTA_USER_DIR} ${GTA_DIR}", relative),
            "/d=" + (here / "local/Talvoren").string() + " " + (here / "local/Talvoren/client").string() + " " +
                (here / "local/Rockstar Games/GTA San Andreas").string());
}

// For the EnsureMta stage, silent switches and arguments starting with /D= or /gta= in any letter
// case are dropped, and the rest are kept in order. For any other stage nothing is dropped and
// placeholders are substituted, and expand_msi_arguments gives that same unfiltered result.
TEST(ExpandArguments, FiltersOnlyTheMtaInstallerOfTheEnsureMtaStage) {
  const std::vector<std::string> arguments{
      "/S",        "/VerySilent", "--QUIET",   "/qn",  "/quiet", "/silent", "--silent",
      "/D=${GTA_DIR}", "/gta=C:\\x",  "/GTA=y",    " /s",  "/s1",    "/d",      "/NORESTART",
      "${MTA_DIR}"};
  // These survive because none matches the filter exactly: a leading space, a longer switch like
  // /s1, and /d without '='.
  const std::vector<std::string> kept{" /s", "/s1", "/d", "/NORESTART", "${MTA_DIR}"};
  const InstallLocations where = locations(true);

  EXPECT_EQ(expand_installer_arguments(stage("mta", model::StageAction::EnsureMta{}), arguments, where), kept);

  const auto unfiltered = expand_installer_arguments(stage("tools"), arguments, where);
  ASSERT_EQ(unfiltered.size(), arguments.size());
  // Index 7 is "/D=${GTA_DIR}", which the other stage keeps and expands with the detected gta_dir.
  EXPECT_EQ(unfiltered[7], "/D=/games/GTA SA");
  EXPECT_EQ(expand_msi_arguments(arguments, where), unfiltered);
}

// is_silent_switch compares the whole argument against a fixed set, ignoring case and without
// trimming, so " /s" and "/s " are not silent. keep_installer_argument refuses those switches plus
// the /D= and /gta= prefixes.
TEST(ExpandArguments, KeepAndSilentTestsFoldOnlyAsciiLetters) {
  for (std::string_view silent : {"/s", "/S", "/qn", "/QUIET", "/Silent", "--quiet", "--SILENT", "/verysilent"}) {
    EXPECT_TRUE(is_silent_switch(silent)) << silent;
    EXPECT_FALSE(keep_installer_argument(silent)) << silent;
  }
  for (std::string_view other : {"/s ", " /s", "/sx", "-s", "/q", ""}) {
    EXPECT_FALSE(is_silent_switch(other)) << other;
    EXPECT_TRUE(keep_installer_argument(other)) << other;
  }
  EXPECT_FALSE(keep_installer_argument("/D=C:\\Gry"));
  EXPECT_FALSE(keep_installer_argument("/gTa="));
  // The prefix includes '=', so /dir=x is kept, and it must stand at the very start, so x/d=y is
  // kept.
  EXPECT_TRUE(keep_installer_argument("/dir=x"));
  EXPECT_TRUE(keep_installer_argument("x/d=y"));
}

}  // namespace
}  // namespace talvoren::infrastructure
