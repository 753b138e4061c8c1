/*
 * Checks where the client identifier file lives, how create_client_uuid treats what is already
 * there, and how ensure_client_uuid reaches it. create_client_uuid keeps, byte for byte, a file
 * holding one version-7 identifier in any of several spellings. It replaces anything else with a
 * new lower-case version-7 identifier, creates missing folders, and refuses without change a file
 * that is not UTF-8; its errors name the path. ensure_client_uuid needs a detected MTA:SA folder
 * and writes directly when it can. Otherwise it runs pkexec with this executable, a switch and the
 * folder, a route tested as the user "nobody" under root.
 */
#include "infrastructure/client_files/client_uuid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/result_text.hpp"
#include "common/temp_dir.hpp"
#include "common/unprivileged.hpp"
#include "platform/environment.hpp"
#include "support/uuid.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using talvoren::testing::error_text;
using talvoren::testing::read_file;
using talvoren::testing::TempDir;
using talvoren::testing::write_file;

// A version-7 identifier: "7" opens its third group.
constexpr std::string_view v7 = "01890a5d-ac96-774b-bcce-b302099a8057";
// The same layout with version digit 4, which gets replaced.
constexpr std::string_view v4 = "f47ac10b-58cc-4372-a567-0e02b2c3d479";

// The form a new file must have: 36 bytes, lower case, hyphens at 9, 14, 19 and 24 (from 1),
// "7" at 15, and the variant bits of RFC 9562.
void expect_new_identifier(const std::string& content) {
  ASSERT_EQ(content.size(), 36u) << content;
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Zero-based 8, 13, 18 and 23 are the hyphen places 9, 14, 19 and 24 counted from one.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(content[i], '-') << content;
    } else {
      // Only lower-case hex digits pass, so a new identifier in upper case fails here.
      EXPECT_NE(std::string_view("0123456789abcdef").find(content[i]), std::string_view::npos) << content;
    }
  }
  EXPECT_EQ(content[14], '7') << content;
  // The variant digit must be 8, 9, a or b, the pattern 10xx in its top bits.
  EXPECT_NE(std::string_view("89ab").find(content[19]), std::string_view::npos) << content;
}

TEST(ClientUuidPath, LiesInTheCoreResourcesPrivateFolder) {
  EXPECT_EQ(client_uuid_path("/gry/MTA San Andreas 1.6"),
            fs::path("/gry/MTA San Andreas 1.6/mods/deathmatch/priv/B935F1/TLVR-Core/uuid"));
}

struct UuidFileCase {
  std::string name;
  std::optional<std::string> content;  // none: no file yet
  bool kept;
};

void PrintTo(const UuidFileCase& c, std::ostream* out) { *out << c.name; }

class CreateClientUuid : public ::testing::Test {
 protected:
  TempDir dir;
  // Members are built in order: dir, then mta under it, then file from mta. mta itself is never
  // created, so the no_file row shows create_client_uuid making every missing folder.
  fs::path mta = dir / "MTA";
  fs::path file = client_uuid_path(mta);
};

class CreateClientUuidOver : public CreateClientUuid, public ::testing::WithParamInterface<UuidFileCase> {};

TEST_P(CreateClientUuidOver, KeepsAVersion7FileAndReplacesEverythingElse) {
  const UuidFileCase& c = GetParam();
  if (c.content) {
    write_file(file, *c.content);
  }
  ASSERT_TRUE(create_client_uuid(mta)) << c.name;
  const std::string after = read_file(file);
  if (c.kept) {
    // A kept file is compared byte for byte, so surrounding white space, braces or a prefix stay
    // as they were and the file is not rewritten.
    EXPECT_EQ(after, *c.content);
  } else {
    expect_new_identifier(after);
  }
}

// Kept spellings are white space around the identifier, upper case, braces, a lower-case
// "urn:uuid:" prefix and 32 digits without hyphens. An upper-case URN prefix, another version, two
// identifiers, an empty file and other text are replaced. The last argument names each instance
// after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateClientUuidOver,
    ::testing::Values(UuidFileCase{"no_file", std::nullopt, false},
                      UuidFileCase{"v7_with_line_break", std::string(v7) + "\r\n", true},
                      UuidFileCase{"v7_among_spaces", "  " + std::string(v7) + " \t", true},
                      UuidFileCase{"v7_among_unicode_white_space", "\xC2\xA0" + std::string(v7) + "\xE3\x80\x80", true},
                      UuidFileCase{"v7_upper_case", "01890A5D-AC96-774B-BCCE-B302099A8057", true},
                      UuidFileCase{"v7_in_braces", "{" + std::string(v7) + "}", true},
                      UuidFileCase{"v7_urn", "urn:uuid:" + std::string(v7), true},
                      UuidFileCase{"v7_digits_only", "01890a5dac96774bbcceb302099a8057", true},
                      UuidFileCase{"v7_urn_upper_case", "URN:UUID:" + std::string(v7), false},
                      UuidFileCase{"v4", std::string(v4), false},
                      UuidFileCase{"two_identifiers", std::string(v7) + "\n" + std::string(v7), false},
                      UuidFileCase{"empty", "", false},
                      UuidFileCase{"garbage", "identyfikator klienta", false}),
    [](const ::testing::TestParamInfo<UuidFileCase>& info) { return info.param.name; });

TEST_F(CreateClientUuid, RefusesAFileThatIsNotUtf8AndLeavesIt) {
  const std::string content = "\xFF\xFE" + std::string(v7);
  write_file(file, content);
  EXPECT_EQ(error_text(create_client_uuid(mta)),
            "Nie można odczytać istniejącego UUID " + file.string() + ": stream did not contain valid UTF-8");
  // Unlike "garbage", which is valid UTF-8 and gets replaced, bytes that are not UTF-8 leave the
  // file untouched.
  EXPECT_EQ(read_file(file), content);
}

TEST_F(CreateClientUuid, CreatesTheMissingPrivTree) {
  fs::create_directories(mta / "mods" / "deathmatch");
  ASSERT_TRUE(create_client_uuid(mta));
  EXPECT_TRUE(fs::is_directory(mta / "mods" / "deathmatch" / "priv" / "B935F1" / "TLVR-Core"));
  expect_new_identifier(read_file(file));
}

TEST_F(CreateClientUuid, NamesTheFileThatCannotBeCreated) {
  // A folder in the file's place counts as no file; writing there then fails.
  fs::create_directories(file);
  EXPECT_EQ(error_text(create_client_uuid(mta)),
            "Nie można utworzyć pliku UUID " + file.string() + ": Is a directory (os error 21)");
  // A file where a folder must go.
  write_file(dir / "flat" / "mods", "");
  // A file named mods blocks the folder tree. The error names the deepest folder, the identifier's
  // parent, rather than mods itself.
  const fs::path folder = client_uuid_path(dir / "flat").parent_path();
  EXPECT_EQ(error_text(create_client_uuid(dir / "flat")),
            "Nie można utworzyć katalogu UUID " + folder.string() + ": File exists (os error 17)");
}

TEST_F(CreateClientUuid, IdentifiersMadeOneAfterTheOtherAreOrdered) {
  std::vector<std::string> made;
  for (int i = 0; i < 50; ++i) {
    fs::remove(file);
    ASSERT_TRUE(create_client_uuid(mta));
    made.push_back(read_file(file));
    ASSERT_EQ(support::uuid_version(*support::parse_uuid(made.back())), 7);
  }
  for (std::size_t i = 1; i < made.size(); ++i) {
    // Lower-case text of one layout compares like the identifiers' bytes. Each of fifty
    // identifiers made in a row must therefore exceed the last, including any made within the same
    // millisecond of the version-7 timestamp.
    EXPECT_LT(made[i - 1], made[i]);
  }
}

TEST(EnsureClientUuid, NeedsTheDetectedMtaFolder) {
  // A default InstallLocations has no mta_dir, which leads to this error.
  application::InstallLocations locations;
  EXPECT_EQ(error_text(ensure_client_uuid(locations)),
            "Nie znaleziono katalogu MTA:SA potrzebnego do utworzenia UUID.");
}

TEST(EnsureClientUuid, WritesDirectlyWhenTheFolderIsWritable) {
  TempDir dir;
  application::InstallLocations locations;
  locations.mta_dir = dir / "MTA";
  fs::create_directories(dir / "MTA" / "mods" / "deathmatch");
  ASSERT_TRUE(ensure_client_uuid(locations));
  const std::string first = read_file(client_uuid_path(dir / "MTA"));
  expect_new_identifier(first);
  // Once written, the identifier stays.
  ASSERT_TRUE(ensure_client_uuid(locations));
  EXPECT_EQ(read_file(client_uuid_path(dir / "MTA")), first);
}

// An MTA:SA folder owned by root that the unprivileged user cannot write, and a PATH holding
// only a stand-in "pkexec" that answers as a script says. The elevated copy is this test program,
// which nobody must reach: each test runs from a copy where the build tree is out of its reach.
class ElevatedUuidRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!talvoren::testing::running_as_root()) {
      GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    // 0755 lets nobody pass through the temporary folder, while mta, created by root, stays
    // unwritable to that user.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(mta / "mods" / "deathmatch");
    fs::create_directories(bin);
    fs::create_directories(out);
    fs::permissions(out, fs::perms(0777));
  }

  void stand_in_pkexec(const std::string& body) {
    write_file(bin / "pkexec", "#!/bin/sh\n" + body);
    fs::permissions(bin / "pkexec", fs::perms(0755));
  }

  // ensure_client_uuid as the user "nobody"; the outcome's text, "ok" on success.
  std::string ensure_as_nobody() {
    const fs::path result = out / "result";
    const int code = talvoren::testing::run_as_unprivileged_user([&] {
      ::setenv("PATH", bin.c_str(), 1);
      application::InstallLocations locations;
      locations.mta_dir = mta;
      const auto ensured = ensure_client_uuid(locations);
      // The outcome goes back through a file in out, since the callback's only return value is the
      // exit code checked below.
      write_file(result, ensured ? "ok" : ensured.error());
      return 0;
    });
    EXPECT_EQ(code, 0);
    return read_file(result);
  }

  TempDir dir;
  fs::path mta = dir / "MTA San Andreas";
  fs::path bin = dir / "bin";
  fs::path out = dir / "out";
};

TEST_F(ElevatedUuidRoute, DecliningThePromptCancelsTheRun) {
  if (talvoren::testing::ran_again_from_reachable_copy(dir.path())) return;
  // Exit code 126 counts as the user declining: the run is cancelled and no priv folder is
  // created.
  stand_in_pkexec("exit 126\n");
  EXPECT_EQ(ensure_as_nobody(), "Uruchomienie utworzenia identyfikatora UUID zostało anulowane.");
  EXPECT_FALSE(fs::exists(mta / "mods" / "deathmatch" / "priv"));
}

TEST_F(ElevatedUuidRoute, HandsTheElevatedCopyExactlyTheExecutableTheSwitchAndTheFolder) {
  if (talvoren::testing::ran_again_from_reachable_copy(dir.path())) return;
  // The script writes each argument on its own line, so the file shows the exact list pkexec
  // received.
  stand_in_pkexec("for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > '" + (out / "arguments").string() +
                  "'\nexit 0\n");
  EXPECT_EQ(ensure_as_nobody(), "ok");
  EXPECT_EQ(read_file(out / "arguments"), platform::current_executable_path().value().string() +
                                              "\n--talvoren-elevated-uuid-install\n" + mta.string() + "\n");
  // The file is not read back after the elevated copy answered 0.
  EXPECT_FALSE(fs::exists(client_uuid_path(mta)));
}

TEST_F(ElevatedUuidRoute, AnyOtherExitCodeFails) {
  if (talvoren::testing::ran_again_from_reachable_copy(dir.path())) return;
  // Any other non-zero code yields a failure that names the code.
  stand_in_pkexec("exit 1\n");
  EXPECT_EQ(ensure_as_nobody(),
            "Utworzenie identyfikatora UUID z uprawnieniami administratora zakończyło się kodem 1.");
}

}  // namespace
}  // namespace talvoren::infrastructure
