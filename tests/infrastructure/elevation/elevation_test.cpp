/*
 * Runs run_elevated and run_elevated_blocking against shell scripts named like the program and
 * like pkexec. The tests check that arguments arrive byte for byte, that the exit code comes back,
 * and which message each failure becomes. Every test needs root. As root the program starts
 * directly. The prompt path is reached by dropping to the user nobody, with PATH pointing at a
 * folder that holds a script named pkexec. Recorded arguments, the user id and each job's answer
 * come back through files in the sandbox, which is opened to all so the unprivileged child can
 * write there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/result_text.hpp"
#include "common/temp_dir.hpp"
#include "common/unprivileged.hpp"
#include "infrastructure/elevation/elevation.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;

// Full permissions on scripts and folders, so that nobody, and not root alone, can enter, run and
// write them.
constexpr fs::perms open_to_all = fs::perms::all;

// A program that records its arguments (NUL after each) and its user id, then ends with `code`.
fs::path recording_program(const fs::path& folder, int code) {
  const fs::path program = folder / "installer.exe";
  // The script first truncates the record, so a run with no arguments leaves it empty instead of
  // holding an earlier run's. The printf writes a NUL after each argument, which keeps empty
  // arguments and ones with spaces distinct.
  const std::string record = (folder / "arguments").string();
  testing::write_file(program, "#!/bin/sh\n: > '" + record + "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" +
                                   record + "'; done\n/usr/bin/id -u > '" + (folder / "user").string() + "'\nexit " +
                                   std::to_string(code) + "\n");
  fs::permissions(program, open_to_all);
  return program;
}

std::vector<std::string> recorded_arguments(const fs::path& folder) {
  const std::string text = testing::read_file(folder / "arguments");
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each NUL ends one argument, so "a\0\0" yields "a" and "". The script always ends the record
  // with a NUL, so nothing trails the last one.
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(text.substr(start, end - start));
  }
  return arguments;
}

// Each entry is a case that a command-line quoting step could split, merge or lose: spaces, a
// trailing backslash, an empty string, quotes followed by backslashes, and non-ASCII UTF-8.
const std::vector<std::string> awkward_arguments = {
    "--talvoren-elevated-resource-install", "C:\\Users\\Ann Nowak\\AppData\\Local\\Temp\\x.zip",
    "C:\\Program Files (x86)\\MTA San Andreas 1.6\\", "", "say \"hi\" \\\\\"", "zażółć\xE3\x80\x80gęślą"};

// Runs `job` as the user "nobody" with PATH set to `path`; answers what it wrote.
std::string as_nobody(const testing::TempDir& sandbox, const std::string& path,
                      const std::function<std::string()>& job) {
  // The child running as nobody must create the answer file inside the sandbox, which a freshly
  // made temporary folder would not let it do.
  fs::permissions(sandbox.path(), open_to_all);
  const fs::path answer = sandbox / "answer";
  // The job runs in the unprivileged child, so its result is written to a file and read back by
  // the parent. PATH is set only in the child and decides which pkexec it finds.
  const int code = testing::run_as_unprivileged_user([&] {
    ::setenv("PATH", path.c_str(), 1);
    testing::write_file(answer, job());
    return 0;
  });
  EXPECT_EQ(code, 0);
  return testing::read_file(answer);
}

class Elevation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both paths need root: the direct start expects administrator rights, and dropping to nobody
    // needs them as well.
    if (!testing::running_as_root()) {
      GTEST_SKIP() << "runs as root and as nobody";
    }
  }
  testing::TempDir sandbox_;
};

TEST_F(Elevation, AsAdministratorTheProgramStartsDirectlyAndItsCodeComesBack) {
  // As root no prompt is involved, so the script's exit code 5 is the code returned, and every
  // awkward argument must be recorded unchanged.
  const fs::path program = recording_program(sandbox_.path(), 5);
  const auto code = run_elevated(program, awkward_arguments, "instalatora MTA:SA");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 5);
  EXPECT_EQ(recorded_arguments(sandbox_.path()), awkward_arguments);

  // The same script runs through the blocking form with no arguments. The truncated record stays
  // empty, so an empty list arrives as no arguments at all.
  const std::vector<std::string> none;
  EXPECT_EQ(run_elevated_blocking(program, none, "instalatora MTA:SA"), 5);
  EXPECT_TRUE(recorded_arguments(sandbox_.path()).empty());

  // A missing program fails with the system's text for errno 2, wrapped in the label the caller
  // passed.
  EXPECT_EQ(testing::error_text(run_elevated(sandbox_ / "gone.exe", none, "instalatora MTA:SA")),
            "Nie można uruchomić instalatora MTA:SA jako administrator: No such file or directory (os error 2)");
}

TEST_F(Elevation, ThroughThePromptTheParameterTextArrivesAsTheOriginalArguments) {
  const fs::path prompt = sandbox_ / "prompt";
  // The prompt grants, then runs the program as pkexec does: absolute path first, then its arguments.
  testing::write_file(prompt / "pkexec", "#!/bin/sh\ncase \"$1\" in /*) ;; *) exit 99;; esac\nexec \"$@\"\n");
  // Both the folder and the script need opening, or nobody could neither search the folder nor run
  // the script.
  fs::permissions(prompt, open_to_all);
  fs::permissions(prompt / "pkexec", open_to_all);
  const fs::path program = recording_program(sandbox_.path(), 0);
  // Running as nobody forces the prompt path, and PATH names the folder holding the script called
  // pkexec.
  const std::string answer = as_nobody(sandbox_, prompt.string(), [&] {
    const auto code = run_elevated(program, awkward_arguments, "instalacji zasobów Talvoren");
    return code ? std::to_string(*code) : code.error();
  });
  EXPECT_EQ(answer, "0");
  EXPECT_EQ(recorded_arguments(sandbox_.path()), awkward_arguments);
  // The user file holds nobody's id, 65534, so the program went through the prompt script instead
  // of starting directly as root.
  EXPECT_EQ(testing::read_file(sandbox_ / "user"), "65534\n");
}

TEST_F(Elevation, ThePromptsOwnAnswersBecomeMessages) {
  const fs::path program = recording_program(sandbox_.path(), 0);
  // pkexec's code 126 becomes the cancelled message and 127 a start failure with errno 13's text.
  // Any other code, here 3, is handed back as the program's own exit code.
  const std::vector<std::pair<int, std::string>> cases = {
      {126, "Uruchomienie utworzenia identyfikatora UUID zostało anulowane."},
      {127, "Nie można uruchomić utworzenia identyfikatora UUID jako administrator: Permission denied (os error 13)"},
      {3, "3"},
  };
  for (const auto& [answer, expected] : cases) {
    // Each code gets its own prompt folder, so each case's PATH finds a script that exits with
    // just that code.
    const fs::path prompt = sandbox_ / ("prompt" + std::to_string(answer));
    testing::write_file(prompt / "pkexec", "#!/bin/sh\nexit " + std::to_string(answer) + "\n");
    fs::permissions(prompt, open_to_all);
    fs::permissions(prompt / "pkexec", open_to_all);
    const std::string message = as_nobody(sandbox_, prompt.string(), [&] {
      const auto code = run_elevated_blocking(program, awkward_arguments, "utworzenia identyfikatora UUID");
      return code ? std::to_string(*code) : code.error();
    });
    EXPECT_EQ(message, expected) << answer;
  }
}

// As the Windows call does, a file that is not there fails the start before any prompt is shown.
TEST_F(Elevation, AMissingFileFailsWithoutAPrompt) {
  const fs::path prompt = sandbox_ / "prompt";
  // The script leaves a marker before exiting 127. If the prompt had been shown, the marker would
  // exist and the message would be 127's instead of errno 2's.
  testing::write_file(prompt / "pkexec", "#!/bin/sh\n: > '" + (sandbox_ / "prompted").string() + "'\nexit 127\n");
  fs::permissions(prompt, open_to_all);
  fs::permissions(prompt / "pkexec", open_to_all);
  const std::string message = as_nobody(sandbox_, prompt.string(), [&] {
    return testing::error_text(run_elevated(sandbox_ / "gone.exe", {}, "instalatora MTA:SA"));
  });
  EXPECT_EQ(message, "Nie można uruchomić instalatora MTA:SA jako administrator: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(sandbox_ / "prompted"));
}

TEST_F(Elevation, WithoutAPromptOnPathTheStartFailsWithTheSystemText) {
  const fs::path program = recording_program(sandbox_.path(), 0);
  fs::create_directories(sandbox_ / "empty");
  // PATH names an empty folder, so no pkexec can be found and the start fails with errno 2's text.
  const std::string message = as_nobody(sandbox_, (sandbox_ / "empty").string(), [&] {
    return testing::error_text(run_elevated(program, {}, "utworzenia identyfikatora UUID"));
  });
  EXPECT_EQ(message,
            "Nie można uruchomić utworzenia identyfikatora UUID jako administrator: "
            "No such file or directory (os error 2)");
  // No arguments file means the recording program never ran.
  EXPECT_FALSE(fs::exists(sandbox_ / "arguments"));
}

}  // namespace
}  // namespace talvoren::infrastructure
