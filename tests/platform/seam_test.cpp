// The seam's contract as both sides keep it: each case runs against the POSIX stand-ins here and
// against the Win32 calls under Wine. Where the systems differ in a number (a code, a size), the
// case says which it expects; texts are compared by their form, not by the system's wording.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "platform/elevation.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/filesystem.hpp"
#include "platform/new_file.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/thread.hpp"
#include "platform_child.hpp"
#include "support/command_line.hpp"
#include "support/utf8.hpp"
#include "support/windows_path.hpp"

namespace talvoren::platform {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The flag is a plain constant rather than an #ifdef in each case, so a case can choose its
// expected numbers with an ordinary if; both branches then still compile on both systems.
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif
// "The file was not found" has the number 2 on both systems (ENOENT, ERROR_FILE_NOT_FOUND).
constexpr int not_found = 2;

// The spec starts this same test executable again, with CHILD_SWITCH first and the job's words
// after it. value() throws if the own path can't be found, and that fails the calling test.
ProcessSpec child(std::vector<std::string> job) {
  ProcessSpec spec;
  spec.program = current_executable_path().value();
  spec.arguments = {std::string(testing::CHILD_SWITCH)};
  spec.arguments.insert(spec.arguments.end(), job.begin(), job.end());
  return spec;
}

// The system's message, then " (os error N)": one line, some words before the number.
void expect_error_form(const OsError& error, int code) {
  // For code 2 the tail is " (os error 2)". ASSERT_GT asks for a text strictly longer than the
  // tail, so some words must come before the number. A failed ASSERT leaves only this helper and
  // not the calling test, so the checks below it are skipped.
  const std::string text = error.text();
  const std::string tail = " (os error " + std::to_string(code) + ")";
  ASSERT_GT(text.size(), tail.size()) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(error.code, code);
}

// The expectations below show the protocol. The child writes each argument after "echo", followed
// by "|", to standard output, so the empty argument shows up as "||". It writes the value of
// TALVOREN_X to standard error.
TEST(SeamProcesses, ArgumentsTravelAsTheyWereGivenWithTheExtraEnvironment) {
  // Quoting and splitting: blanks, an empty argument, quotes, backslashes before a quote and at
  // the end, non-ASCII text, a no-break space.
  const std::vector<std::string> awkward = {"-Command",  "a b", "", "zażółć \"q\"", "C:\\Program Files\\",
                                            "say \\\\\"", "x\xC2\xA0y", "tab\there", "plain\\path"};
  ProcessSpec spec = child({"echo"});
  spec.arguments.insert(spec.arguments.end(), awkward.begin(), awkward.end());
  spec.environment = {{"TALVOREN_X", "C:\\x y ąę"}};
  spec.creation_flags = CREATE_NO_WINDOW;
  const auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->exit_code, 0);
  std::string expected;
  for (const auto& argument : awkward) {
    expected += argument + "|";
  }
  EXPECT_EQ(result->standard_output, expected);
  EXPECT_EQ(result->standard_error, "C:\\x y ąę");
}

// Only 0 to 255 are shared, because a POSIX status keeps just its low byte.
TEST(SeamProcesses, ExitCodesComeBackSigned) {
  std::vector<std::pair<std::string, std::int32_t>> cases = {{"0", 0}, {"3", 3}, {"255", 255}};
  if (on_windows) {
    // All 32 bits of a Windows status: an access violation reads negative.
    cases.push_back({"3221225477", -1073741819});
    // 3221225477 minus 2^32 is -1073741819: the same 32 bits read as a signed int32. 3010 needs
    // more than one byte, so it is checked only on Windows.
    cases.push_back({"3010", 3010});
  }
  for (const auto& [status, code] : cases) {
    const auto result = run_process(child({"exit", status}));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->exit_code, code) << status;
  }
}

// Standard error and standard output together carry 800000 bytes, far more than a pipe holds. If
// the two pipes were drained one after the other, the child would block on the full one and the
// run would never finish.
TEST(SeamProcesses, BothOutputsAreReadAtOnceAndInputIsTheNullDevice) {
  const auto flooded = run_process(child({"flood"}));
  ASSERT_TRUE(flooded) << flooded.error().text();
  EXPECT_EQ(flooded->standard_error, std::string(300000, 'e'));
  EXPECT_EQ(flooded->standard_output, std::string(500000, 'o'));

  const auto input = run_process(child({"input"}));
  ASSERT_TRUE(input) << input.error().text();
  EXPECT_EQ(input->standard_output, "0");
}

// The bare name of the own executable resolves to the file beside it.
TEST(SeamProcesses, ABareNameIsLookedForInTheOwnFolderButNeverInTheCurrentOne) {
  const fs::path own = current_executable_path().value();
  const auto found = find_program(own.filename());
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(*found, own.parent_path() / own.filename());

  testing::TempDir sandbox;
  testing::ScopedEnvironment environment;
  // PATH names only "." and the current folder holds the copy, yet the start must fail with
  // not_found. So neither the current folder nor a relative PATH entry is searched.
  environment.set("PATH", ".");
  fs::copy_file(own, sandbox / "here-only.exe");
  const fs::path previous = fs::current_path();
  fs::current_path(sandbox.path());
  const auto here = run_process({.program = "here-only.exe"});
  // The old folder comes back before the ASSERT below. A failure there would otherwise leave the
  // process inside the sandbox.
  fs::current_path(previous);
  ASSERT_FALSE(here);
  expect_error_form(here.error(), not_found);

  // Only the marker is checked here, not the number, since this case does not fix which code the
  // missing folder gives.
  const auto missing = run_process({.program = sandbox / "nothing" / "here.exe"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find(" (os error "), std::string::npos);
}

TEST(SeamProcesses, ARunningProcessIsToldFromNone) {
  // Process id 0 must read as not running, and the own id as running.
  EXPECT_TRUE(process_is_running(current_process_id()));
  EXPECT_FALSE(process_is_running(0));
}

TEST(SeamFiles, FoldersAreMadeOneComponentAtATimeAndAFileInTheWayIsRefused) {
  testing::TempDir temp;
  // The name holds a character outside the BMP, which is four bytes in UTF-8 and a surrogate pair
  // in UTF-16. Every component must survive the conversion.
  const fs::path deep = temp.path() / support::path_from_utf8("Gry/Łódź ąę 𝄞/a/b");
  ASSERT_TRUE(create_folders(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // Creating a folder chain that already exists counts as success.
  EXPECT_TRUE(create_folders(deep));
  testing::write_file(temp / "file", "x");
  const auto refused = create_folders(temp / "file" / "below");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().names_existing_file()) << refused.error().text();
  EXPECT_TRUE(full_path("relative").is_absolute());
}

TEST(SeamProcesses, TheOwnArgumentsComeSplitWithTheProgramFirst) {
  const auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  // Only the stems are compared, so the first argument may come with or without a folder or
  // extension.
  EXPECT_EQ(support::path_from_utf8(arguments[0]).stem(), current_executable_path().value().stem());
}

TEST(SeamElevation, TheElevatedStartRunsTheProgramAndGivesItsCodeBack) {
  // The skip happens only when both hold: the system is not Windows and the process is not already
  // administrator.
  if (!on_windows && !running_as_administrator()) {
    GTEST_SKIP() << "the POSIX side asks pkexec for a prompt unless it runs as root";
  }
  const std::vector<std::string> arguments = {std::string(testing::CHILD_SWITCH), "exit", "7"};
  const ElevationOutcome outcome =
      run_as_administrator(current_executable_path().value(), support::build_command_line(arguments));
  ASSERT_EQ(outcome.kind, ElevationOutcome::Kind::exited) << outcome.error.text();
  EXPECT_EQ(outcome.exit_code, 7);

  testing::TempDir sandbox;
  // The folder exists but the program does not. The code is checked only for being nonzero, and
  // the form is checked against whatever code came back.
  const ElevationOutcome missing = run_as_administrator(sandbox / "gone.exe", "");
  ASSERT_EQ(missing.kind, ElevationOutcome::Kind::start_failed);
  // Windows says the file was not found; Wine's shell reports the dialog it could not show.
  EXPECT_NE(missing.error.code, 0);
  expect_error_form(missing.error, missing.error.code);
}

// A registry of its own for the test: a hive folder on POSIX, a key of its own under Wine.
class SeamRegistry : public ::testing::Test {
 protected:
  // The members are ready before the body runs, so sandbox_ exists when its path is put into the
  // environment. The destructor's body runs before any member is destroyed, so remove_test_keys
  // still sees that setting.
  SeamRegistry() {
    environment_.set("TALVOREN_REGISTRY_DIR", support::display_path(sandbox_ / "registry"));
  }
  ~SeamRegistry() override { remove_test_keys(); }
  void remove_test_keys();

  // The process id keeps the keys of test runs that happen at the same time apart.
  const std::string product_ = "Talvoren Seam Test " + std::to_string(current_process_id());
  testing::TempDir sandbox_;
  testing::ScopedEnvironment environment_;
};

// REG_SZ data is UTF-16LE with a two-byte terminator, so "x" becomes 78 00 00 00, four bytes.
std::vector<std::byte> sz(std::string_view text) {
  auto data = support::utf8_to_utf16le(text);
  data.insert(data.end(), 2, std::byte{0});
  return data;
}

// The buffer starts at 4 bytes and grows to whatever size a more_data answer reports, then the
// query is tried again. The path value below is 18 UTF-16 units plus the terminator, 38 bytes, so
// it takes a second query. sz("x") fits the first time.
OsResult<std::vector<std::byte>> read_value(RegistryHive hive, std::string_view subkey, std::string_view name,
                                            RegistryAccess access) {
  auto key = registry_open_key(hive, subkey, access);
  if (!key) {
    return std::unexpected(key.error());
  }
  std::vector<std::byte> buffer(4);
  for (;;) {
    auto answer = registry_query_value(*key, name, buffer);
    if (!answer) {
      return std::unexpected(answer.error());
    }
    if (answer->outcome == RegistryValueQuery::Outcome::complete) {
      EXPECT_EQ(answer->type, REG_SZ);
      buffer.resize(answer->size);
      return buffer;
    }
    buffer.resize(answer->size);
  }
}

TEST_F(SeamRegistry, EachViewReadsWhatItWroteAndTheThirtyTwoBitOneLivesInWow6432Node) {
  const std::string subkey = "SOFTWARE\\" + product_ + "\\Common";
  const std::string node = "SOFTWARE\\WOW6432Node\\" + product_ + "\\Common";
  {
    // Asking for the 32-bit view under HKLM\SOFTWARE must put the key under WOW6432Node, and
    // registry_key_path shows that.
    auto created = registry_create_key(HKEY_LOCAL_MACHINE, subkey, KEY_WRITE | KEY_WOW64_32KEY);
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_TRUE(created->created);
    EXPECT_EQ(registry_key_path(created->key), node);
    ASSERT_TRUE(registry_set_value(created->key, "GTA:SA Path", REG_SZ, sz("C:\\Gry\\Łódź ąę 𝄞\\")));
    // The key is moved into the close so that the close result itself is checked.
    ASSERT_TRUE(registry_close_key(std::move(created->key)));
  }
  // The lowercase "gta:sa path" finds the value, so value names don't depend on letter case.
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, subkey, "gta:sa path", KEY_READ | KEY_WOW64_32KEY),
            sz("C:\\Gry\\Łódź ąę 𝄞\\"));
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, node, "GTA:SA Path", KEY_READ | KEY_WOW64_64KEY),
            sz("C:\\Gry\\Łódź ąę 𝄞\\"));
  // The 64-bit view of the plain subkey doesn't see what the 32-bit view wrote there.
  const auto other_view = read_value(HKEY_LOCAL_MACHINE, subkey, "GTA:SA Path", KEY_READ | KEY_WOW64_64KEY);
  ASSERT_FALSE(other_view);
  expect_error_form(other_view.error(), not_found);

  // The user's hive is shared by both views; a second create opens the key.
  ASSERT_TRUE(registry_create_key(HKEY_CURRENT_USER, subkey, KEY_WRITE | KEY_WOW64_32KEY));
  const auto again = registry_create_key(HKEY_CURRENT_USER, subkey, KEY_WRITE | KEY_WOW64_64KEY);
  ASSERT_TRUE(again);
  // The user's hive has a single view, so creating through the other view finds the key made just
  // above.
  EXPECT_FALSE(again->created);
  ASSERT_TRUE(registry_set_value(again->key, "v", REG_SZ, sz("x")));
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, subkey, "V", KEY_READ | KEY_WOW64_32KEY), sz("x"));
}

TEST_F(SeamRegistry, AShortBufferAsksForTheSizeAndMissingNamesAreNotFound) {
  const std::string subkey = "Software\\" + product_;
  auto created = registry_create_key(HKEY_CURRENT_USER, subkey, KEY_WRITE);
  ASSERT_TRUE(created);
  // 3000 units plus the terminator is 6002 bytes. The 2048-byte buffer is too short, and the
  // answer reports the full size rather than failing.
  const auto long_text = sz(std::string(3000, 'x'));
  ASSERT_TRUE(registry_set_value(created->key, "Last Run Location", REG_SZ, long_text));

  auto key = registry_open_key(HKEY_CURRENT_USER, subkey, KEY_READ);
  ASSERT_TRUE(key);
  std::vector<std::byte> buffer(2048);
  const auto short_answer = registry_query_value(*key, "Last Run Location", buffer);
  ASSERT_TRUE(short_answer);
  EXPECT_EQ(short_answer->outcome, RegistryValueQuery::Outcome::more_data);
  EXPECT_EQ(short_answer->size, long_text.size());

  const auto no_value = registry_query_value(*key, "ExePath", buffer);
  ASSERT_FALSE(no_value);
  expect_error_form(no_value.error(), not_found);
  const auto no_key = registry_open_key(HKEY_CURRENT_USER, subkey + "\\missing", KEY_READ);
  ASSERT_FALSE(no_key);
  expect_error_form(no_key.error(), not_found);
}

TEST(SeamFiles, ANewFileIsNeverAnExistingOneAndIsFlushed) {
  testing::TempDir temp;
  const fs::path path = temp / "uuid";
  auto file = File::create_new(path);
  ASSERT_TRUE(file);
  // The written bytes are flushed and closed before being read back through another handle.
  ASSERT_TRUE(file->write_all(std::as_bytes(std::span(std::string_view("0190")))));
  EXPECT_TRUE(file->flush_to_disk());
  EXPECT_TRUE(file->close());
  EXPECT_EQ(testing::read_file(path), "0190");

  const auto again = File::create_new(path);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().names_existing_file()) << again.error().text();
  // Neither way of creating a new file may replace an existing one, and the first file's contents
  // stay "0190".
  const auto probe = create_new_file(path);
  ASSERT_FALSE(probe);
  EXPECT_TRUE(probe.error().names_existing_file()) << probe.error().text();
  EXPECT_EQ(testing::read_file(path), "0190");
  EXPECT_TRUE(create_new_file(temp / "probe.dll"));
  const auto no_folder = create_new_file(temp / "missing" / "probe.dll");
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().text().find(" (os error "), std::string::npos);
}

TEST(SeamFiles, AReadAtAnOffsetReadsThereWhateverWasReadBeforeAndNothingFromTheEnd) {
  testing::TempDir temp;
  testing::write_file(temp / "archive", "0123456789");
  auto file = File::open_for_reading(temp / "archive");
  ASSERT_TRUE(file);
  const auto read_at = [&](std::uint64_t offset, std::size_t count) {
    std::string text(count, '\0');
    const auto read = file->read_at(offset, std::as_writable_bytes(std::span(text)));
    EXPECT_TRUE(read) << read.error().text();
    // On failure value_or(0) gives an empty text, so only the EXPECT above reports it.
    text.resize(read.value_or(0));
    return text;
  };
  // Reading at 6 and then at 1 shows that a read doesn't depend on where an earlier read ended. A
  // read at 8 returns only the 2 bytes left. At or past the end, 10 or 1000, it returns no bytes
  // and no error.
  EXPECT_EQ(read_at(6, 3), "678");
  EXPECT_EQ(read_at(1, 2), "12");
  EXPECT_EQ(read_at(8, 5), "89");
  EXPECT_EQ(read_at(10, 4), "");
  EXPECT_EQ(read_at(1000, 4), "");
  EXPECT_EQ(read_at(0, 10), "0123456789");
}

TEST(SeamFiles, TheFinalPathOfAFolderIsAbsoluteAndResolved) {
  testing::TempDir temp;
  fs::create_directories(temp / "real" / "folder");
  const auto resolved = final_path(temp / "real" / "." / "folder" / ".." / "folder");
  ASSERT_TRUE(resolved) << resolved.error().text();
  // (std::filesystem on mingw does not take Windows' verbatim form for an absolute path.)
  EXPECT_TRUE(on_windows ? support::is_windows_path_absolute(support::display_path(*resolved))
                         : resolved->is_absolute())
      << support::display_path(*resolved);
  // The marker is written only after resolving. Finding it through the resolved path shows that
  // the path names the real folder.
  testing::write_file(temp / "real" / "folder" / "marker", "x");
  EXPECT_TRUE(fs::is_regular_file(*resolved / "marker")) << support::display_path(*resolved);
  EXPECT_EQ(resolved->filename(), "folder");
  const auto missing = final_path(temp / "missing");
  ASSERT_FALSE(missing);
  expect_error_form(missing.error(), not_found);
}

TEST(SeamFiles, ACopyMakesOrReplacesTheTargetAndNeverLandsOnAFolder) {
  testing::TempDir temp;
  testing::write_file(temp / "file", "new");
  ASSERT_TRUE(copy_file_replacing(temp / "file", temp / "fresh"));
  EXPECT_EQ(testing::read_file(temp / "fresh"), "new");
  testing::write_file(temp / "target", "older text");
  const auto replaced = copy_file_replacing(temp / "file", temp / "target");
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(testing::read_file(temp / "target"), "new");

  const auto missing = copy_file_replacing(temp / "missing", temp / "target");
  ASSERT_FALSE(missing);
  expect_error_form(missing.error(), not_found);
  fs::create_directories(temp / "folder");
  // The error code for copying onto a folder is left to the system; only the form is checked, and
  // the folder must survive.
  const auto onto_folder = copy_file_replacing(temp / "file", temp / "folder");
  ASSERT_FALSE(onto_folder);
  expect_error_form(onto_folder.error(), onto_folder.error().code);
  EXPECT_TRUE(fs::is_directory(temp / "folder"));
}

TEST(SeamThreads, TheWorkRunsOnAThreadOfItsOwnAndIsAwaited) {
  bool ran = false;
  // The 8 MiB request must hold a 6 MiB local array.
  const auto started = run_on_thread(8 * 1024 * 1024, [&] {
    // Deep enough to need more than the usual 1 MiB of a Windows thread.
    volatile char deep[6 * 1024 * 1024];
    deep[0] = 1;
    deep[sizeof deep - 1] = 1;
    ran = deep[0] == 1;
  });
  ASSERT_TRUE(started);
  // ran is captured by reference. Reading it here relies on run_on_thread waiting until the work
  // has finished.
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace talvoren::platform

// Below the tests: the system's own header would turn the seam's names into its macros.
#ifdef _WIN32
#include <windows.h>

namespace talvoren::platform {
namespace {
// Every path any test may have created is deleted, and the results are ignored because a given
// test may not have made all three keys. The name passes through path_from_utf8 to get its UTF-16
// form.
void SeamRegistry::remove_test_keys() {
  const std::wstring product(support::path_from_utf8(product_).native());
  ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + product).c_str());
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\WOW6432Node\\" + product).c_str());
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + product).c_str());
}
}  // namespace
}  // namespace talvoren::platform
#else
namespace talvoren::platform {
namespace {
// The POSIX registry is a folder inside sandbox_, selected by TALVOREN_REGISTRY_DIR, so no keys
// are deleted here.
void SeamRegistry::remove_test_keys() {}
}  // namespace
}  // namespace talvoren::platform
#endif
