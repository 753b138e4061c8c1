/*
 * Runs verify_item_repository over a table of cases against a fixed set of installed files. SetUp
 * writes files under an app folder's mods and under a resources folder, and locations() builds the
 * install locations with or without mta_dir. Each case names a stage, a strategy, the listed files
 * and the expected error text. The cases show that files are checked in list order until the first
 * fault, that executable and msi items are never checked on disk, and that path-rule and
 * destination errors carry no per-file prefix.
 */
#include "infrastructure/installing/repository.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/integrity_text.hpp"
#include "common/manifest_builders.hpp"
#include "common/result_text.hpp"
#include "common/temp_dir.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using model::InstallStrategy;
using model::RepositoryFile;
using talvoren::testing::error_text;
using talvoren::testing::integrity_of;
using talvoren::testing::TempDir;
using talvoren::testing::write_file;

// The contents SetUp writes. listed() derives each entry's size and integrity from the same text,
// so an entry built from one of these matches its file.
constexpr std::string_view alpha = "alpha";
constexpr std::string_view beta = "beta";
constexpr std::string_view gamma_content = "gamma in resources";

// An entry whose size and integrity both match content.
RepositoryFile listed(std::string path, std::string_view content) {
  return {std::move(path), content.size(), integrity_of(content)};
}

struct RepositoryCase {
  std::string name;
  std::string stage_id;
  InstallStrategy::Variant strategy;
  std::vector<RepositoryFile> files;
  // false leaves mta_dir unset, so placeholders that need it cannot be resolved.
  bool mta_detected = true;
  std::string expected;  // empty: the check passes
};

// gtest names and prints each case by its name alone.
void PrintTo(const RepositoryCase& c, std::ostream* out) { *out << c.name; }

// The installed world every case looks at: files under the app-data folder's "mods" and under
// MTA:SA's resources folder.
class VerifyItemRepository : public ::testing::TestWithParam<RepositoryCase> {
 protected:
  void SetUp() override {
    write_file(dir / "app" / "mods" / "a.txt", alpha);
    write_file(dir / "app" / "mods" / "sub" / "b.txt", beta);
    write_file(dir / "app" / "mods" / "single.dat", alpha);
    write_file(dir / "mta" / "mods" / "deathmatch" / "resources" / "tlvr" / "c.lua", gamma_content);
  }

  // Only mta_dir depends on the flag; the other folders are always set.
  application::InstallLocations locations(bool mta_detected) const {
    application::InstallLocations result;
    result.app_data_dir = dir / "app";
    result.gta_install_dir = dir / "gta-install";
    result.client_dir = dir / "app" / "client";
    if (mta_detected) {
      result.mta_dir = dir / "mta";
    }
    return result;
  }

  TempDir dir;
};

TEST_P(VerifyItemRepository, ChecksTheListedFilesInOrderUntilTheFirstFault) {
  const RepositoryCase& c = GetParam();
  auto item = talvoren::testing::make_item("pakiet", model::ItemCondition::Always, c.strategy);
  item.repository = c.files;
  const auto stage = talvoren::testing::make_stage(c.stage_id, model::StageAction::ProcessItems{});
  // The stage id matters: for the resources stage the strategy's destination text is not used.
  const auto verified = verify_item_repository(stage, item, locations(c.mta_detected));
  if (c.expected.empty()) {
    EXPECT_TRUE(verified) << verified.error();
  } else {
    EXPECT_EQ(error_text(verified), c.expected);
  }
}

// Expected cause for a listed file that does not exist, appended after the per-file prefix.
const std::string missing_file = "No such file or directory (os error 2)";

// Of note: in the second case of three, the size is one byte short while the integrity matches
// that shorter text, so the size check fails and the third file is never read. A malformed
// integrity is reported before the missing file is opened. A Copy item's empty listed path is its
// own target file. A destination outside the placeholders fails even with an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyItemRepository,
    ::testing::Values(
        RepositoryCase{"every_listed_file_intact", "maps", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {listed("a.txt", alpha), listed("sub\\b.txt", beta), listed("a.txt", alpha)}, true, ""},
        RepositoryCase{"rar_item_checked_like_zip", "maps", InstallStrategy::Rar{"${APP_DATA}/mods", "top"},
                       {listed("sub\\b.txt", beta)}, true, ""},
        // Nothing of an installer item is looked at: these files do not exist and one
        // integrity text is malformed.
        RepositoryCase{"executable_item_never_touches_the_disk", "maps", InstallStrategy::Executable{{"/S"}},
                       {listed("nowhere.exe", alpha), {"..\\x", 1, "md5:00"}}, true, ""},
        RepositoryCase{"msi_item_never_touches_the_disk", "maps", InstallStrategy::Msi{{}},
                       {listed("nowhere.msi", alpha)}, true, ""},
        RepositoryCase{"second_of_three_one_byte_too_long", "maps", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {listed("a.txt", alpha), {"sub\\b.txt", beta.size() - 1, integrity_of(beta.substr(1))},
                        listed("never-read.txt", alpha)},
                       true, "Weryfikacja sub\\b.txt nie powiodła się: Rozmiar pliku nie odpowiada manifestowi."},
        RepositoryCase{"same_size_other_content", "maps", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {listed("a.txt", "alphA")}, true,
                       "Weryfikacja a.txt nie powiodła się: Suma kontrolna SHA-256 jest nieprawidłowa."},
        RepositoryCase{"missing_file", "maps", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {listed("sub\\missing.txt", alpha)}, true,
                       "Weryfikacja sub\\missing.txt nie powiodła się: " + missing_file},
        RepositoryCase{"parent_component_not_wrapped", "maps", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {listed("sub\\..\\a.txt", alpha)}, true,
                       "Niedozwolona ścieżka względna: sub\\..\\a.txt"},
        RepositoryCase{"absolute_path_not_wrapped", "maps", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {listed("C:\\a.txt", alpha)}, true, "Niedozwolona ścieżka względna: C:\\a.txt"},
        RepositoryCase{"forward_slashes_name_the_same_file", "maps", InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {listed("sub/b.txt", beta), listed("sub//./missing.txt", beta)}, true,
                       "Weryfikacja sub//./missing.txt nie powiodła się: " + missing_file},
        RepositoryCase{"malformed_integrity_before_the_missing_file", "maps",
                       InstallStrategy::Zip{"${APP_DATA}\\mods"},
                       {{"missing.txt", 5, "SHA256:" + std::string(64, 'a')}}, true,
                       "Weryfikacja missing.txt nie powiodła się: Integralność musi używać formatu "
                       "sha256:<hex>."},
        // The copy item's target file is the base of its listed paths.
        RepositoryCase{"copy_item_based_on_its_target", "maps", InstallStrategy::Copy{"${APP_DATA}\\mods\\single.dat"},
                       {listed("", alpha)}, true, ""},
        RepositoryCase{"resources_stage_ignores_the_destination_text", "resources",
                       InstallStrategy::Zip{"anything at all"}, {listed("tlvr\\c.lua", gamma_content)}, true, ""},
        RepositoryCase{"destination_fails_before_an_empty_list", "maps",
                       InstallStrategy::Zip{"${MTA_RESOURCES}\\tlvr"}, {}, false,
                       "Ścieżka ${MTA_RESOURCES} nie jest jeszcze dostępna."},
        RepositoryCase{"destination_outside_the_placeholders", "maps", InstallStrategy::Zip{"C:\\mods"},
                       {}, true, "Cel instalacji musi używać dozwolonego katalogu użytkownika."}),
    [](const ::testing::TestParamInfo<RepositoryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace talvoren::infrastructure
