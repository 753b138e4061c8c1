/*
 * Tests how install folders are probed for write access and chosen from the environment. Each
 * parameterized case builds a layout under a fresh temporary folder and snapshots its entries
 * before the call, so any folder or probe file left behind shows up as a difference. An inotify
 * watch records the probe file's creation and deletion to check its name. The UnwritableFolder
 * fixture pairs a locked folder with an open one and runs each check as a user without rights to
 * the locked one. Environment variables go through ScopedEnvironment, so every test's changes are
 * undone when it ends.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "application/install_locations.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "common/unprivileged.hpp"

namespace talvoren::application {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDir;

// Every file and folder below `root`, so that a test can see that nothing stayed behind.
std::vector<std::string> entries_below(const fs::path& root) {
  std::vector<std::string> names;
  // recursive_directory_iterator does not follow directory symlinks by default, so a link is
  // listed once and its target is not walked a second time.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).string());
  }
  // Sorted so the before and after snapshots compare equal however the file system orders its
  // entries.
  std::ranges::sort(names);
  return names;
}

struct WritableCase {
  std::string name;
  // Builds its layout below the fresh `root` before the snapshot is taken.
  std::function<fs::path(const fs::path& root)> prepare;  // returns the path to test
  bool writable;
  friend void PrintTo(const WritableCase& c, std::ostream* os) { *os << c.name; }
};

class IsDirectoryWritableTest : public ::testing::TestWithParam<WritableCase> {};

TEST_P(IsDirectoryWritableTest, ProbesTheNearestExistingFolderAndCleansUp) {
  TempDir temp;
  // The layout is built first, so only what the call itself creates or removes can change the
  // snapshot.
  const fs::path path = GetParam().prepare(temp.path());
  const auto before = entries_below(temp.path());
  EXPECT_EQ(is_directory_writable(path), GetParam().writable);
  // Neither missing folders nor the probe file are left behind.
  EXPECT_EQ(entries_below(temp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsDirectoryWritableTest,
    ::testing::Values(
        WritableCase{"ExistingFolder",
                     [](const fs::path& root) {
                       fs::create_directory(root / "dir");
                       return root / "dir";
                     },
                     true},
        WritableCase{"MissingFolderUsesNearestAncestor",
                     [](const fs::path& root) { return root / "a" / "b" / "c"; }, true},
        WritableCase{"FileInTheWayUsesItsFolder",
                     [](const fs::path& root) {
                       // The nearest existing part of `root/file/sub` is a regular file, and the
                       // case expects the folder that holds it to be the one probed.
                       testing::write_file(root / "file", "x");
                       return root / "file" / "sub";
                     },
                     true},
        WritableCase{"LinkToFolderIsFollowed",
                     [](const fs::path& root) {
                       fs::create_directory(root / "dir");
                       // entries_below lists `link` but does not descend into it, so the snapshot
                       // holds `dir` and `link` once each.
                       fs::create_directory_symlink(root / "dir", root / "link");
                       return root / "link";
                     },
                     true},
        WritableCase{"EmptyPathHasNoFolder", [](const fs::path&) { return fs::path(); }, false}),
    [](const auto& info) { return info.param.name; });

// The watch is set before the call and read after it, so it sees exactly the probe file's creation
// and removal; its name must carry this process's id and a nanosecond stamp taken between the two
// clock readings.
TEST(IsDirectoryWritable, ProbeFileIsNamedAfterProcessAndMoment) {
  TempDir temp;
  // Non-blocking, so if no event arrived the read returns -1 at once and ASSERT_GT fails instead
  // of the test hanging.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, temp.path().c_str(), IN_CREATE | IN_DELETE), 0);

  const auto now_ns = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  const std::uint64_t before = now_ns();
  ASSERT_TRUE(is_directory_writable(temp.path()));
  const std::uint64_t after = now_ns();

  // Aligned for inotify_event so each record can be read in place through the cast below.
  alignas(inotify_event) char buffer[4096];
  const ssize_t length = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  ASSERT_GT(length, 0);
  std::vector<std::pair<std::uint32_t, std::string>> events;
  for (ssize_t offset = 0; offset < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
    events.emplace_back(event->mask, event->name);
    // Each record is the fixed header followed by `len` bytes of padded name, so the next record
    // starts after both.
    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  // Exactly two events: any other file created or deleted in the folder during the call fails the
  // test here.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, static_cast<std::uint32_t>(IN_CREATE));
  EXPECT_EQ(events[1].first, static_cast<std::uint32_t>(IN_DELETE));
  EXPECT_EQ(events[0].second, events[1].second);

  std::smatch match;
  ASSERT_TRUE(std::regex_match(events[0].second, match,
                               std::regex(R"(\.talvoren-write-test-(\d+)-(\d+)\.dll)")))
      << events[0].second;
  EXPECT_EQ(match[1].str(), std::to_string(::getpid()));
  // Parsed as nanoseconds since the system_clock epoch, the same units now_ns uses for `before`
  // and `after`.
  const std::uint64_t stamp = std::stoull(match[2].str());
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

// A folder that an unprivileged user cannot write, next to one that anybody can (the control
// shows that a "not writable" answer comes from the rights and not from a broken setup).
class UnwritableFolder : public ::testing::Test {
 protected:
  // The root is opened to 0755 so another user can reach both folders, and `open_` becomes 0777 so
  // anybody can write it. As root, `locked_` stays root-owned at 0755 and the job later runs as an
  // unprivileged user. Otherwise it drops to 0555 and a test write shows whether the current user
  // really is held back.
  void SetUp() override {
    fs::permissions(temp_.path(), fs::perms(0755));
    fs::create_directory(locked_);
    fs::create_directory(open_);
    fs::permissions(open_, fs::perms(0777));
    if (testing::running_as_root()) {
      fs::permissions(locked_, fs::perms(0755));  // owned by root
      return;
    }
    fs::permissions(locked_, fs::perms(0555));
    std::error_code error;
    // create_directory returns true when it made the folder; `|| !error` also skips when it
    // returned false without an error, so the test goes on only when the write was refused with an
    // error.
    if (fs::create_directory(locked_ / "try", error) || !error) {
      GTEST_SKIP() << "this user can write a read-only folder, so no unwritable folder exists";
    }
  }

  // Runs `job` as a user without the rights to write `locked_`; returns its exit code.
  int as_restricted_user(const std::function<int()>& job) {
    // Only root needs to switch users; any other user is already the one held back by 0555 and
    // runs the job in this process.
    return testing::running_as_root() ? testing::run_as_unprivileged_user(job) : job();
  }

  TempDir temp_;
  // Members are initialized in declaration order, so `temp_` exists before these two paths are
  // built from it.
  fs::path locked_ = temp_ / "locked";
  fs::path open_ = temp_ / "open";
};

TEST_F(UnwritableFolder, IsNotWritable) {
  const auto probe = [](const fs::path& path) {
    // The answer is turned into an exit code because as_restricted_user passes back only an int.
    return [path] { return is_directory_writable(path) ? 1 : 0; };
  };
  EXPECT_EQ(as_restricted_user(probe(locked_)), 0);
  // Nothing below `locked_` exists, so the case expects the locked folder itself to decide the
  // answer.
  EXPECT_EQ(as_restricted_user(probe(locked_ / "missing" / "deeper")), 0);
  EXPECT_EQ(as_restricted_user(probe(open_)), 1);
  // No probe file stayed in the locked folder.
  EXPECT_TRUE(fs::is_empty(locked_));
}

TEST_F(UnwritableFolder, ProgramFolderWithoutRightsFallsBackToLocalAppData) {
  ScopedEnvironment env;
  env.set("LOCALAPPDATA", (temp_ / "local").string());
  env.unset("ProgramFiles");
  env.unset("ProgramFiles(x86)");  // each job sets its own; the old value comes back afterwards
  // Returns 1 when the program folder was chosen, 0 for the LOCALAPPDATA fallback and 2 for any
  // other result, so that an unexpected folder fails both checks.
  const auto gta_install_dir = [](const fs::path& program_folder) {
    return [program_folder] {
      ::setenv("ProgramFiles(x86)", program_folder.c_str(), 1);
      const auto dir = resolve_install_locations({}).gta_install_dir;
      if (dir == program_folder / "Rockstar Games" / "GTA San Andreas") {
        return 1;
      }
      if (dir == fs::path(::getenv("LOCALAPPDATA")) / "Rockstar Games" / "GTA San Andreas") {
        return 0;
      }
      return 2;
    };
  };
  EXPECT_EQ(as_restricted_user(gta_install_dir(locked_)), 0);
  EXPECT_EQ(as_restricted_user(gta_install_dir(open_)), 1);
}

struct LocationsCase {
  std::string name;
  bool local_app_data;
  bool program_files_x86;
  bool program_files;
  // The expected folders, relative to the test's root folder.
  std::string app_data_dir;
  std::string gta_install_dir;
  friend void PrintTo(const LocationsCase& c, std::ostream* os) { *os << c.name; }
};

class ResolveInstallLocationsTest : public ::testing::TestWithParam<LocationsCase> {};

TEST_P(ResolveInstallLocationsTest, ChoosesFoldersFromTheEnvironment) {
  const auto& param = GetParam();
  TempDir temp;
  ScopedEnvironment env;
  // TMPDIR gives a known base for the case where LOCALAPPDATA is unset.
  env.set("TMPDIR", (temp / "tmp").string());
  const auto set_or_unset = [&](const std::string& name, bool set, const fs::path& value) {
    set ? env.set(name, value.string()) : env.unset(name);
  };
  set_or_unset("LOCALAPPDATA", param.local_app_data, temp / "local");
  // The 32-bit program folder does not exist yet: its nearest ancestor is probed.
  set_or_unset("ProgramFiles(x86)", param.program_files_x86, temp / "pf86");
  set_or_unset("ProgramFiles", param.program_files, temp / "pf");
  // Only `tmp` and `pf` are created, which is why the expected snapshot below holds just those
  // two.
  fs::create_directories(temp / "tmp");
  fs::create_directories(temp / "pf");

  SystemInspection inspection;
  // Only the GTA path is set, so gta_dir is expected to copy it and mta_dir to stay empty.
  inspection.gtaPath = "/games/gta";
  const auto locations = resolve_install_locations(inspection);

  EXPECT_EQ(locations.app_data_dir, temp / param.app_data_dir);
  EXPECT_EQ(locations.client_dir, temp / param.app_data_dir / "client");
  EXPECT_EQ(locations.gta_install_dir, temp / param.gta_install_dir);
  EXPECT_EQ(locations.gta_dir, fs::path("/games/gta"));
  EXPECT_EQ(locations.mta_dir, std::nullopt);
  // Nothing is created, and no probe file stays.
  EXPECT_EQ(entries_below(temp.path()), (std::vector<std::string>{"pf", "tmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveInstallLocationsTest,
    ::testing::Values(
        LocationsCase{"X86ProgramFolderFirst", true, true, true, "local/Talvoren",
                      "pf86/Rockstar Games/GTA San Andreas"},
        LocationsCase{"OnlyProgramFiles", true, false, true, "local/Talvoren",
                      "pf/Rockstar Games/GTA San Andreas"},
        LocationsCase{"NoProgramFolder", true, false, false, "local/Talvoren",
                      "local/Rockstar Games/GTA San Andreas"},
        LocationsCase{"NoLocalAppData", false, false, false, "tmp/Talvoren",
                      "tmp/Rockstar Games/GTA San Andreas"}),
    [](const auto& info) { return info.param.name; });

// The inspection carries a new GTA path and no MTA path, so gta_dir becomes `/new/gta` and the old
// `/old/mta` becomes nullopt even though mtaInstalled is true, while the first three folders are
// untouched.
TEST(RefreshDetectedDirs, ReplacesOnlyTheDetectedFolders) {
  InstallLocations locations{"/app", "/gta-install", "/app/client", "/old/gta", "/old/mta"};
  SystemInspection inspection;
  inspection.gtaInstalled = true;
  inspection.gtaPath = "/new/gta";
  inspection.mtaInstalled = true;  // flags are not looked at, only the paths
  refresh_detected_dirs(locations, inspection);
  EXPECT_EQ(locations, (InstallLocations{"/app", "/gta-install", "/app/client", "/new/gta",
                                         std::nullopt}));
}

}  // namespace
}  // namespace talvoren::application
