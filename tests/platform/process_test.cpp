/*
 * Exercises the POSIX side of the platform seam. It covers running programs found by name or path,
 * collecting both output streams and exit codes, program lookup and execute permission, process
 * liveness, folder creation, path resolution, whole-file reads, flushing and thread stacks. The
 * Processes fixture gives each test a temporary sandbox whose bin folder comes first on PATH. The
 * shell scripts written there act as the programs being run.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"

namespace talvoren::platform {
namespace {

namespace fs = std::filesystem;

// A shell script as a program of that name in `folder`.
fs::path write_program(const fs::path& folder, std::string_view name, std::string_view body) {
  const fs::path program = folder / name;
  testing::write_file(program, "#!/bin/sh\n" + std::string(body) + "\n");
  // Owner read, write and execute are enough for the test user to run it, and the shebang line
  // lets exec run the text as a shell script.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

class Processes : public ::testing::Test {
 protected:
  // Bare program names resolve to the scripts in the sandbox bin before the system folders.
  Processes() { environment_.set("PATH", (sandbox_ / "bin").string() + ":/usr/bin:/bin"); }
  fs::path bin() const { return sandbox_ / "bin"; }

  testing::TempDir sandbox_;
  testing::ScopedEnvironment environment_;
};

TEST_F(Processes, ABareNameIsFoundOnPathWithItsArgumentsEnvironmentAndNoInput) {
  // The script prints each argument followed by "|" and writes TALVOREN_X to standard error. Its
  // cat would add any standard input to the output, so the exact output shows no input was given.
  write_program(bin(), "echo-all.exe", "printf '%s|' \"$@\"; printf '%s' \"$TALVOREN_X\" >&2; cat");
  ProcessSpec spec;
  spec.program = "echo-all.exe";
  spec.arguments = {"-Command", "a b", "", "zażółć \"q\""};
  // The spec's own PATH leaves out the sandbox bin, yet the program is found, so lookup does not
  // go by the child's PATH. The backslash and space in the value pass through unchanged.
  spec.environment = {{"TALVOREN_X", "C:\\x y"}, {"PATH", "/usr/bin:/bin"}};
  spec.creation_flags = CREATE_NO_WINDOW;
  const auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->exit_code, 0);
  // The empty argument shows as "||", and the quotes and non-ASCII letters arrive unchanged, so
  // arguments reach the child with no shell quoting.
  EXPECT_EQ(result->standard_output, "-Command|a b||zażółć \"q\"|");
  EXPECT_EQ(result->standard_error, "C:\\x y");
}

TEST_F(Processes, AChildWritingMoreThanAPipeHoldsToBothOutputsFinishes) {
  // Standard error first: a parent reading standard output to its end first would hang.
  write_program(bin(), "flood", "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 500000 /dev/zero | tr '\\0' o");
  // Each stream is larger than a common pipe buffer, so run_process must drain both pipes
  // together.
  const auto result = run_process({.program = "flood"});
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->standard_error, std::string(300000, 'e'));
  EXPECT_EQ(result->standard_output, std::string(500000, 'o'));
}

TEST_F(Processes, ExitCodesComeBackAndASignalReadsAsShellsShowIt) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", 128 + 9}, {"kill -TERM $$", 128 + 15}};
  for (const auto& [body, code] : cases) {
    const fs::path program = write_program(bin(), "ends", body);
    const auto result = run_process({.program = program});
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->exit_code, code) << body;
  }
  // The 32-bit status is read as a two's-complement int32: 3221225477 − 4294967296 = −1073741819,
  // while small values stay as they are.
  EXPECT_EQ(signed_exit_code(3221225477u), -1073741819);
  EXPECT_EQ(signed_exit_code(1u), 1);
}

TEST_F(Processes, ANameThatIsNotFoundGivesTheSystemText) {
  // A program in the current folder is never found by its bare name, nor through "." on PATH.
  write_program(sandbox_.path(), "here.exe", "exit 0");
  // ".::" puts the current folder on PATH twice, as "." and as an empty entry, and the run must
  // still fail.
  environment_.set("PATH", ".::" + bin().string());
  const fs::path previous = fs::current_path();
  // The working folder belongs to the whole test program, so it is restored right after the run,
  // before any ASSERT could end the test early.
  fs::current_path(sandbox_.path());
  const auto result = run_process({.program = "here.exe"});
  fs::current_path(previous);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");

  const auto missing = run_process({.program = sandbox_ / "nothing" / "here.exe"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(Processes, ADownloadedFileRunsOnceMadeExecutable) {
  const fs::path installer = sandbox_ / "installer.exe";
  testing::write_file(installer, "#!/bin/sh\nexit 7\n");
  fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(bin());
  fs::copy_file(installer, bin() / "installer.exe");
  // A match without the execute bit gives EACCES, not ENOENT, from both the lookup and the run.
  EXPECT_EQ(find_program("installer.exe").error(), OsError{EACCES});
  EXPECT_EQ(run_process({.program = installer}).error(), OsError{EACCES});

  // Once the owner execute bit is set, the same path runs and its exit status 7 comes back; a
  // nonexistent file gives ENOENT.
  ASSERT_TRUE(make_executable(installer));
  EXPECT_NE(fs::status(installer).permissions() & fs::perms::owner_exec, fs::perms::none);
  const auto result = run_process({.program = installer});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 7);
  EXPECT_EQ(make_executable(sandbox_ / "gone.exe").error(), OsError{ENOENT});
}

TEST_F(Processes, TheOwnFolderIsSearchedBeforePath) {
  const fs::path own = current_executable_path().value();
  // The bare file name of the test program resolves to its own folder, even though PATH here names
  // only the sandbox and system folders.
  const auto found = find_program(own.filename());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, own.parent_path() / own.filename());
}

TEST(ProcessFacts, ArgumentsFinalPathAndThread) {
  const auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  // Argument 0 may be relative, so only the file names are compared.
  EXPECT_EQ(fs::path(arguments[0]).filename(), current_executable_path().value().filename());

  testing::TempDir temp;
  fs::create_directories(temp / "real" / "folder");
  fs::create_directory_symlink(temp / "real", temp / "link");
  // The link and the "." component are both resolved, matching fs::canonical.
  const auto resolved = final_path(temp / "link" / "." / "folder");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, fs::canonical(temp / "real" / "folder"));
  EXPECT_EQ(final_path(temp / "missing").error(), OsError{ENOENT});

  std::size_t stack = 0;
  // The body reads its own stack size with pthread_getattr_np. If that call fails, stack stays 0,
  // and the size check then fails.
  const auto ran = run_on_thread(8 * 1024 * 1024, [&] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
    }
  });
  ASSERT_TRUE(ran);
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ProcessFacts, AProcessRunsUntilItHasEndedAndBeenReaped) {
  EXPECT_TRUE(process_is_running(current_process_id()));
  // Another user's process (the first one, when not root) runs all the same.
  EXPECT_TRUE(process_is_running(1));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(0);
  }
  // The child is reaped before the check; an unreaped child keeps its id and would still read as
  // running.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(process_is_running(static_cast<std::uint32_t>(child)));
  // Ids that kill() would read as process groups name no process.
  EXPECT_FALSE(process_is_running(0));
  EXPECT_FALSE(process_is_running(0xFFFFFFFF));
}

TEST(FolderCreation, GoesOneComponentAtATimeWithTheSystemsAnswer) {
  testing::TempDir temp;
  // A trailing slash is accepted, and every component is made in turn.
  ASSERT_TRUE(create_folders(temp / "a" / "b" / "c/"));
  EXPECT_TRUE(fs::is_directory(temp / "a" / "b" / "c"));
  // What is there already is no failure, also through a link to a folder.
  fs::create_directory_symlink(temp / "a", temp / "link");
  EXPECT_TRUE(create_folders(temp / "link" / "b" / "d"));
  EXPECT_TRUE(fs::is_directory(temp / "a" / "b" / "d"));
  EXPECT_TRUE(create_folders(temp.path()));

  // A file in the way, as the folder itself or above it: mkdir's own answer for that component.
  testing::write_file(temp / "file", "x");
  EXPECT_EQ(create_folders(temp / "file").error(), OsError{EEXIST});
  // A file where a parent should be gives EEXIST too, from the mkdir of that component, and the
  // file keeps its content.
  EXPECT_EQ(create_folders(temp / "file" / "below").error(), OsError{EEXIST});
  EXPECT_EQ(create_folders(temp / "file" / "below").error().text(), "File exists (os error 17)");
  EXPECT_EQ(testing::read_file(temp / "file"), "x");
  fs::create_symlink(temp / "nowhere", temp / "dangling");
  // A dangling link is not a folder, but mkdir over it answers EEXIST; the empty path gives
  // ENOENT.
  EXPECT_EQ(create_folders(temp / "dangling" / "x").error(), OsError{EEXIST});
  EXPECT_EQ(create_folders("").error(), OsError{ENOENT});

  const fs::path previous = fs::current_path();
  fs::current_path(temp.path());
  // A relative path is created under the current folder, which is restored before the checks.
  const auto relative = create_folders("r/s");
  fs::current_path(previous);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(fs::is_directory(temp / "r" / "s"));
}

TEST(FullPath, CompletesARelativePathAgainstTheCurrentFolder) {
  testing::TempDir temp;
  const fs::path previous = fs::current_path();
  fs::current_path(temp.path());
  // The expectation uses the current folder as the system reports it, not temp.path().
  const fs::path here = fs::current_path();
  const fs::path relative = full_path("local/Talvoren");
  const fs::path absolute = full_path("/already/absolute");
  fs::current_path(previous);
  EXPECT_EQ(relative, here / "local" / "Talvoren");
  EXPECT_EQ(absolute, fs::path("/already/absolute"));
}

TEST(ReadWholeFile, ReadsEverythingAndRefusesAFolder) {
  testing::TempDir temp;
  // The content is more than 40000 bytes with a zero byte near the end, so the read must not stop
  // at a NUL.
  const std::string content = std::string(40000, 'q') + std::string("\0end", 4);
  testing::write_file(temp / "file", content);
  EXPECT_EQ(read_whole_file(temp / "file").value(), content);
  // A folder is refused with EISDIR.
  EXPECT_EQ(read_whole_file(temp.path()).error(), OsError{EISDIR});
  EXPECT_EQ(read_whole_file(temp / "missing").error(), OsError{ENOENT});
}

TEST(ProcessFacts, AFileIsFlushedToDisk) {
  testing::TempDir temp;
  auto file = File::create_for_writing(temp / "uuid");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(std::as_bytes(std::span(std::string_view("0190")))));
  // The flush to disk happens while the file is open, before close; the reread shows the bytes
  // landed.
  EXPECT_TRUE(file->flush_to_disk());
  EXPECT_TRUE(file->close());
  EXPECT_EQ(testing::read_file(temp / "uuid"), "0190");
}

}  // namespace
}  // namespace talvoren::platform
