/*
 * Tests the launcher's elevated mode by starting this test program itself as a child with chosen
 * arguments, then checking its exit code, standard error, standard output and the files it left.
 * The fixture makes a folder holding the client executable, a folder with only a mods subfolder, a
 * temporary folder passed as TMPDIR, and a ZIP archive whose size and integrity text form the
 * valid arguments. A refused command line must end with code 1 and one line of error. A successful
 * job writes the UUID file or extracts under mods/deathmatch/resources, and must leave TMPDIR
 * empty. A subclass that runs only as root drives the same jobs through run_elevated_blocking.
 */
#include "infrastructure/elevated_mode/elevated_mode.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/archive_writers.hpp"
#include "common/integrity_text.hpp"
#include "common/result_text.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "common/unprivileged.hpp"
#include "infrastructure/client_files/client_uuid.hpp"
#include "infrastructure/elevation/elevated_command_line.hpp"
#include "infrastructure/elevation/elevation.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using talvoren::testing::error_text;
using talvoren::testing::integrity_of;
using talvoren::testing::read_file;
using talvoren::testing::TempDir;
using talvoren::testing::write_file;

constexpr std::string_view no_archive = "Brak ścieżki archiwum zasobów.";
constexpr std::string_view no_mta = "Brak ścieżki instalacji MTA:SA.";
constexpr std::string_view not_mta = "Wybrany katalog nie zawiera instalacji MTA:SA.";
constexpr std::string_view bad_size = "Nieprawidłowy rozmiar archiwum zasobów.";
constexpr std::string_view bad_integrity = "Nieprawidłowa suma kontrolna archiwum zasobów.";
constexpr std::string_view extra_resource = "Nieprawidłowe argumenty instalacji zasobów.";
constexpr std::string_view extra_uuid = "Nieprawidłowe argumenty tworzenia UUID.";
// The OS error text expected on this platform; several folder and archive messages end with it.
constexpr std::string_view missing = "No such file or directory (os error 2)";

// An MTA:SA folder, a folder that only looks like one, and a resource archive.
class ElevatedMode : public ::testing::Test {
 protected:
  void SetUp() override {
    // The executable file alone makes this folder valid; not_mta_dir has a mods folder but no
    // executable.
    write_file(mta / "Multi Theft Auto.exe", "MZ");
    fs::create_directories(not_mta_dir / "mods");
    fs::create_directories(temporary);
    // The last entry uses a backslash, and the extraction test expects it under a tlvr-maps
    // folder.
    testing::write_zip(archive, {testing::directory_entry("tlvr-core/"),
                                 testing::file_entry("tlvr-core/meta.xml", "<meta/>"),
                                 testing::file_entry("tlvr-maps\\wyspa.map", "mapa")});
    // size() and integrity() describe the archive as first written; tests that rewrite it compute
    // their own values.
    archive_bytes = read_file(archive);
  }

  std::string size() const { return std::to_string(archive_bytes.size()); }
  std::string integrity() const { return integrity_of(archive_bytes); }
  fs::path resources(const fs::path& folder) const { return folder / "mods" / "deathmatch" / "resources"; }

  // This test program is the launcher's own executable; its main reads the elevated mode first.
  // A start that is not handled reaches GoogleTest, which then runs no test at all.
  platform::ProcessSpec start_of(const std::vector<std::string>& arguments) const {
    platform::ProcessSpec spec;
    spec.program = platform::current_executable_path().value();
    spec.arguments = arguments;
    // The filter matches no test, so a start that is not taken as a job runs zero tests and prints
    // the summary checked below. TMPDIR sends the job's private copy into temporary, where the
    // tests can look at it.
    spec.environment = {{"GTEST_FILTER", "NoTestHasThisName"}, {"TMPDIR", temporary.string()}};
    return spec;
  }
  // A failed start is recorded as a failure and returned as exit code -1 with empty output, so the
  // caller's checks still run.
  platform::ProcessResult launch(const std::vector<std::string>& arguments) const {
    auto result = platform::run_process(start_of(arguments));
    if (!result) {
      ADD_FAILURE() << "cannot start the test program: " << result.error().text();
      return {-1, {}, {}};
    }
    return *result;
  }

  TempDir dir;
  fs::path mta = dir / "MTA San Andreas 1.6";
  fs::path not_mta_dir = dir / "Pusty";
  fs::path archive = dir / "zasoby talvoren.zip";
  fs::path temporary = dir / "tmp";
  std::string archive_bytes;
};

TEST_F(ElevatedMode, AStartWithoutTheExactSwitchFirstIsNotHandled) {
  // In order: no arguments, an unknown switch, mixed case, all capitals, a suffix added to the
  // switch, and the switch placed second.
  const std::vector<std::vector<std::string>> starts{
      {},
      {"--unknown"},
      {"--Talvoren-Elevated-Uuid-Install", mta.string()},
      {"--TALVOREN-ELEVATED-RESOURCE-INSTALL", archive.string(), mta.string(), size(), integrity()},
      {"--talvoren-elevated-uuid-install-x", mta.string()},
      {"--other", "--talvoren-elevated-uuid-install", mta.string()},
  };
  for (const auto& arguments : starts) {
    const auto result = launch(arguments);
    EXPECT_EQ(result.exit_code, 0) << ::testing::PrintToString(arguments);
    // The zero-test summary shows that gtest ran under the filter, so the start was not taken as a
    // job.
    EXPECT_NE(result.standard_output.find("0 tests from 0 test suites ran"), std::string::npos)
        << result.standard_output;
    EXPECT_EQ(result.standard_error, "");
  }
  EXPECT_FALSE(fs::exists(mta / "mods"));
}

struct CommandLineCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string message;
};

TEST_F(ElevatedMode, EveryRefusedCommandLineEndsWithCode1AndOneLine) {
  // s and i are the correct size and integrity, so each case below differs from a valid call in a
  // single place.
  const std::string r(elevated_resource_install_switch);
  const std::string u(elevated_uuid_install_switch);
  const std::string a = archive.string();
  const std::string m = mta.string();
  const std::string s = size();
  const std::string i = integrity();
  const std::string nowhere = (dir / "nie ma").string();
  // Checks follow the argument order: archive path, folder, folder validity, size, integrity,
  // extra arguments, and only then the digest and the archive file. A size must be decimal digits
  // with at most one leading plus and must fit in 64 bits.
  const std::vector<CommandLineCase> cases{
      {"resource_nothing", {r}, std::string(no_archive)},
      {"resource_only_archive", {r, a}, std::string(no_mta)},
      {"resource_folder_missing", {r, a, nowhere}, "Nie można odczytać katalogu MTA:SA: " + std::string(missing)},
      {"resource_folder_not_mta", {r, a, not_mta_dir.string(), s, i}, std::string(not_mta)},
      // The folder is validated before the size is looked at.
      {"resource_not_mta_before_bad_size", {r, a, not_mta_dir.string(), "x"}, std::string(not_mta)},
      {"resource_no_size", {r, a, m}, std::string(bad_size)},
      {"resource_size_empty", {r, a, m, ""}, std::string(bad_size)},
      {"resource_size_lone_plus", {r, a, m, "+"}, std::string(bad_size)},
      {"resource_size_minus", {r, a, m, "-5"}, std::string(bad_size)},
      {"resource_size_two_plus", {r, a, m, "++5"}, std::string(bad_size)},
      {"resource_size_hex", {r, a, m, "0x10"}, std::string(bad_size)},
      {"resource_size_space_inside", {r, a, m, "1 2"}, std::string(bad_size)},
      {"resource_size_space_before", {r, a, m, " 12"}, std::string(bad_size)},
      {"resource_size_over_64_bits", {r, a, m, "18446744073709551616"}, std::string(bad_size)},
      {"resource_size_not_unicode", {r, a, m, "1\xFF"}, std::string(bad_size)},
      // The largest size passes; the archive is then of another size.
      {"resource_size_64_bit_maximum", {r, a, m, "18446744073709551615", i},
       "Rozmiar pliku nie odpowiada manifestowi."},
      {"resource_size_with_plus_no_integrity", {r, a, m, "+" + s}, std::string(bad_integrity)},
      {"resource_integrity_not_unicode", {r, a, m, s, "sha256:\xFF"}, std::string(bad_integrity)},
      {"resource_extra_argument", {r, a, m, s, i, "--quiet"}, std::string(extra_resource)},
      {"resource_extra_empty_argument", {r, a, m, s, i, ""}, std::string(extra_resource)},
      {"resource_malformed_integrity", {r, a, m, s, "sha256:zz"}, "Nieprawidłowa suma SHA-256."},
      {"resource_wrong_digest", {r, a, m, s, integrity_of("inne")}, "Suma kontrolna SHA-256 jest nieprawidłowa."},
      {"resource_archive_missing", {r, nowhere, m, s, i}, std::string(missing)},
      {"uuid_nothing", {u}, std::string(no_mta)},
      {"uuid_folder_missing", {u, nowhere}, "Nie można odczytać katalogu MTA:SA: " + std::string(missing)},
      {"uuid_folder_not_mta", {u, not_mta_dir.string()}, std::string(not_mta)},
      {"uuid_extra_argument", {u, m, m}, std::string(extra_uuid)},
  };
  // Each refusal must give code 1, its message with one newline, and nothing on standard output.
  for (const CommandLineCase& c : cases) {
    const auto result = launch(c.arguments);
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.standard_error, c.message + "\n") << c.name;
    EXPECT_EQ(result.standard_output, "") << c.name;
  }
  // Nothing was written by any of them.
  EXPECT_FALSE(fs::exists(mta / "mods"));
}

TEST_F(ElevatedMode, TheUuidJobWritesTheFileAndPrintsNothing) {
  const auto result = launch(elevated_uuid_arguments(mta));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.standard_output, "");
  // 36 characters is the text form of a UUID: 32 hex digits and four hyphens.
  EXPECT_EQ(read_file(client_uuid_path(mta)).size(), 36u);
}

TEST_F(ElevatedMode, TheResourceJobExtractsIntoTheCanonicalFolderReachedThroughALink) {
  fs::create_directories(dir / "linki");
  fs::create_directory_symlink(mta, dir / "linki" / "MTA");
  // The folder is reached through the link, a "." segment and a trailing slash, and the size
  // carries a leading plus; all of this must still resolve to the real folder.
  const std::string through_link = (dir / "linki" / "." / "MTA").string() + "/";
  const auto result = launch({std::string(elevated_resource_install_switch), archive.string(), through_link,
                              "+" + size(), integrity()});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(read_file(resources(mta) / "tlvr-core" / "meta.xml"), "<meta/>");
  EXPECT_EQ(read_file(resources(mta) / "tlvr-maps" / "wyspa.map"), "mapa");
  // The link is left as a link, not replaced by a folder.
  EXPECT_TRUE(fs::is_symlink(dir / "linki" / "MTA"));
  // The private copy that was checked and extracted is gone.
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(ElevatedMode, TheResourceJobEndsWithTheExtractionsMessageAndLeavesNoCopy) {
  // The only entry climbs out with "../", so the job refuses the archive, writes nothing outside,
  // and still empties TMPDIR.
  testing::write_zip(archive, {testing::file_entry("../ucieczka.lua", "x")});
  const std::string bytes = read_file(archive);
  const auto result = launch(elevated_resource_arguments(archive, mta, bytes.size(), integrity_of(bytes)));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.standard_error, "Archiwum zawiera niebezpieczną ścieżkę.\n");
  EXPECT_FALSE(fs::exists(mta / "mods" / "deathmatch" / "ucieczka.lua"));
  EXPECT_TRUE(fs::is_empty(temporary));
}

// The job reads a private copy of the archive, deleted when it ends: a message that named the copy
// would point at a file the user never saw and that no longer exists.
TEST_F(ElevatedMode, TheResourceJobsMessagesNameTheArchiveAsGiven) {
  const std::string whole = read_file(archive);
  const std::vector<std::pair<std::string, std::string>> archives{
      {"not_a_zip", "to nie jest archiwum ZIP"},
      {"empty", ""},
      {"cut_before_its_end_record", whole.substr(0, whole.size() - 10)},
  };
  // Every message must name the archive path as given on the command line, followed by a colon and
  // the reader's error.
  const std::string lead_in = "Nie można odczytać archiwum " + archive.string() + ": ";
  for (const auto& [name, bytes] : archives) {
    write_file(archive, bytes);
    // Each rewritten archive gets its own size and integrity, so those checks pass and the archive
    // reader is what fails.
    const auto result = launch(elevated_resource_arguments(archive, mta, bytes.size(), integrity_of(bytes)));
    EXPECT_EQ(result.exit_code, 1) << name;
    EXPECT_TRUE(result.standard_error.starts_with(lead_in)) << name << ": " << result.standard_error;
    // One error line, with no second line such as one naming the copy.
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1) << name;
    EXPECT_TRUE(fs::is_empty(temporary)) << name;
  }
  EXPECT_FALSE(fs::exists(resources(mta) / "tlvr-core"));
}

// The downloaded archive belongs to the unprivileged user, who may open it to everyone; the copy
// the job checks and extracts must still be the job's alone. A named pipe in the target holds the
// extraction while the copy is looked at.
TEST_F(ElevatedMode, TheCheckedCopyOfTheArchiveIsTheJobsAlone) {
  const std::string large(1 << 20, 'x');  // more than a pipe holds: the job waits for its reader
  testing::write_zip(archive, {testing::file_entry("tlvr-core/meta.xml", large)});
  // The archive is open to everyone, yet the copy under temporary is expected to be readable and
  // writable by its owner alone.
  fs::permissions(archive, fs::perms(0666));
  const std::string bytes = read_file(archive);
  const fs::path pipe = resources(mta) / "tlvr-core" / "meta.xml";
  fs::create_directories(pipe.parent_path());
  // The first extracted file is a FIFO, so the job's write blocks until this test reads, which
  // keeps the copy in place while its mode is taken.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  auto child = platform::start_process(
      start_of(elevated_resource_arguments(archive, mta, bytes.size(), integrity_of(bytes))));
  ASSERT_TRUE(child);
  platform::ProcessResult ended{-1, {}, {}};
  // The child is waited on from another thread because the main thread has to read the pipe before
  // the child can finish.
  std::thread waiter([&] {
    if (auto result = platform::wait_for_process(*child)) {
      ended = *result;
    }
    // A job that ended without reaching the pipe must not leave the reader below waiting.
    if (const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) {
      ::close(writer);
    }
  });
  // This open blocks until the job opens the pipe for writing; by then the copy exists in
  // temporary.
  const int reader = ::open(pipe.c_str(), O_RDONLY);
  const std::vector<fs::path> copies{fs::directory_iterator(temporary), fs::directory_iterator()};
  std::vector<unsigned> modes;
  for (const auto& copy : copies) {
    // Modes are read before the pipe is drained, while the job is still held.
    modes.push_back(static_cast<unsigned>(fs::status(copy).permissions()));
  }
  std::string extracted;
  char buffer[64 * 1024];
  // Reads until the writer closes; a failed open (reader below 0) skips the loop.
  for (ssize_t count; reader >= 0 && (count = ::read(reader, buffer, sizeof buffer)) > 0;) {
    extracted.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(reader);
  waiter.join();

  EXPECT_EQ(ended.exit_code, 0) << ended.standard_error;
  EXPECT_EQ(extracted, large);
  // Exactly one copy existed, and its mode was 0600.
  EXPECT_EQ(modes, std::vector<unsigned>{0600});
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(ElevatedMode, ValidatesTheFolderByItsCanonicalPath) {
  fs::create_directory_symlink(mta, dir / "link");
  // The path goes through the link, a ".." and a trailing empty element, and the result must be
  // the canonical folder.
  const auto validated = validate_mta_directory(dir / "link" / ".." / "MTA San Andreas 1.6" / "");
  ASSERT_TRUE(validated) << validated.error();
  EXPECT_EQ(*validated, fs::canonical(mta));

  // The executable may itself be a link to a file, never a folder.
  fs::create_directories(dir / "linked-exe");
  fs::create_symlink(mta / "Multi Theft Auto.exe", dir / "linked-exe" / "Multi Theft Auto.exe");
  // A link to the executable file is accepted.
  EXPECT_TRUE(validate_mta_directory(dir / "linked-exe"));
  fs::create_directories(dir / "folder-exe" / "Multi Theft Auto.exe");
  // A folder named like the executable does not count.
  EXPECT_EQ(error_text(validate_mta_directory(dir / "folder-exe")), not_mta);
  EXPECT_EQ(error_text(validate_mta_directory(dir / "nie ma")),
            "Nie można odczytać katalogu MTA:SA: " + std::string(missing));
}

// The round trip of the elevated copy: as root, run_elevated starts this program directly.
class ElevatedRoundTrip : public ElevatedMode {
 protected:
  // The test is skipped before the base SetUp runs, so no fixture files are made for a test that
  // will not run.
  void SetUp() override {
    if (!talvoren::testing::running_as_root()) {
      GTEST_SKIP() << "the elevated copy starts without a prompt only for root";
    }
    ElevatedMode::SetUp();
  }
};

TEST_F(ElevatedRoundTrip, TheUuidJobAnswersItsExitCode) {
  const fs::path launcher = platform::current_executable_path().value();
  // The third argument describes the job; the result is the job's exit code, 0 here and 1 below
  // for a folder that is not valid.
  const auto done = run_elevated_blocking(launcher, elevated_uuid_arguments(mta), "utworzenia identyfikatora UUID");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, 0);
  EXPECT_EQ(read_file(client_uuid_path(mta)).size(), 36u);
  const auto refused =
      run_elevated_blocking(launcher, elevated_uuid_arguments(not_mta_dir), "utworzenia identyfikatora UUID");
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused, 1);
}

TEST_F(ElevatedRoundTrip, TheResourceJobAnswersItsExitCode) {
  const fs::path launcher = platform::current_executable_path().value();
  const auto done = run_elevated_blocking(
      launcher, elevated_resource_arguments(archive, mta, archive_bytes.size(), integrity()),
      "instalacji zasobów Talvoren");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, 0);
  EXPECT_EQ(read_file(resources(mta) / "tlvr-maps" / "wyspa.map"), "mapa");
  // A size one byte too large makes the job refuse, and that refusal reaches the caller as exit
  // code 1 rather than as an error.
  const auto refused = run_elevated_blocking(
      launcher, elevated_resource_arguments(archive, mta, archive_bytes.size() + 1, integrity()),
      "instalacji zasobów Talvoren");
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused, 1);
}

}  // namespace
}  // namespace talvoren::infrastructure
