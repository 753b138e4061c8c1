// The Windows launcher started through ShellExecuteExW "runas" with each elevated switch, for
// real: talvoren-launcher.exe (built beside the tests) does its job in an MTA:SA folder whose name
// is far from ASCII, and only its exit code comes back. (The POSIX side's round trip is in
// elevated_mode_test.cpp.)
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/integrity_text.hpp"
#include "common/temp_dir.hpp"
#include "fixtures/archive_writers.hpp"
#include "infrastructure/client_files/client_uuid.hpp"
#include "infrastructure/elevated_mode/elevated_mode.hpp"
#include "infrastructure/elevation/elevated_command_line.hpp"
#include "infrastructure/elevation/elevation.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "support/utf8.hpp"
#include "support/uuid.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;

class WindowsElevatedRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(mta_);
    testing::write_file(mta_ / "Multi Theft Auto.exe", "MZ");
  }

  support::Result<std::int32_t> elevate(const std::vector<std::string>& arguments, std::string_view label) {
    return run_elevated(launcher_, arguments, label);
  }

  const fs::path launcher_ = platform::current_executable_path().value().parent_path() / "talvoren-launcher.exe";
  testing::TempDir sandbox_;
  const fs::path mta_ =
      (sandbox_.path() / support::path_from_utf8("Gry/Łódź ąę 𝄞") / "MTA San Andreas 1.6").make_preferred();
};

TEST_F(WindowsElevatedRoundTrip, TheUuidSwitchWritesTheFileOnceAndRefusesWhatIsNoMtaFolder) {
  const auto code = elevate(elevated_uuid_arguments(mta_), "utworzenia identyfikatora UUID");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  const fs::path file = client_uuid_path(mta_);
  const std::string written = testing::read_file(file);
  ASSERT_EQ(written.size(), 36u);
  const auto uuid = support::parse_uuid(written);
  ASSERT_TRUE(uuid) << written;
  EXPECT_EQ(written[14], '7');

  // A second run keeps the identifier.
  EXPECT_EQ(elevate(elevated_uuid_arguments(mta_), "utworzenia identyfikatora UUID"), 0);
  EXPECT_EQ(testing::read_file(file), written);

  const fs::path not_mta = sandbox_.path() / support::path_from_utf8("Gry/pusty");
  fs::create_directories(not_mta);
  EXPECT_EQ(elevate(elevated_uuid_arguments(not_mta), "utworzenia identyfikatora UUID"), 1);
  std::vector<std::string> extra = elevated_uuid_arguments(mta_);
  extra.push_back("--more");
  EXPECT_EQ(elevate(extra, "utworzenia identyfikatora UUID"), 1);
  EXPECT_FALSE(fs::exists(client_uuid_path(not_mta)));
}

TEST_F(WindowsElevatedRoundTrip, TheResourceSwitchChecksAndExtractsTheArchiveIntoTheResourcesFolder) {
  const fs::path archive = sandbox_ / "zasoby Talvoren.zip";
  // Assembled byte by byte (libarchive's writer cannot store such names on Windows); the second
  // name is UTF-8 and says so.
  tools::write_raw_zip(archive, {{.name = "TLVR-Core/meta.xml", .data = "<meta/>"},
                                 {.name = "TLVR-Core/zażółć.lua", .data = "return 1", .flags = 0x0800}});
  const std::string content = testing::read_file(archive);
  const std::string integrity = testing::integrity_of(content);
  const auto code =
      elevate(elevated_resource_arguments(archive, mta_, content.size(), integrity), "instalacji zasobów Talvoren");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  const fs::path resources = mta_ / "mods" / "deathmatch" / "resources" / "TLVR-Core";
  EXPECT_EQ(testing::read_file(resources / "meta.xml"), "<meta/>");
  EXPECT_EQ(testing::read_file(resources / support::path_from_utf8("zażółć.lua")), "return 1");

  // A size that does not match: the job fails before anything is extracted.
  fs::remove_all(mta_ / "mods");
  EXPECT_EQ(elevate(elevated_resource_arguments(archive, mta_, content.size() + 1, integrity),
                    "instalacji zasobów Talvoren"),
            1);
  EXPECT_FALSE(fs::exists(mta_ / "mods" / "deathmatch" / "resources" / "TLVR-Core"));
}

TEST(WindowsLauncher, WithoutAnElevatedSwitchItEndsWith101AndOneLineOnStandardError) {
  const fs::path launcher = platform::current_executable_path().value().parent_path() / "talvoren-launcher.exe";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--talvoren-elevated-UUID-install", "C:\\MTA"}}) {
    const auto ended = platform::run_process({.program = launcher, .arguments = arguments});
    ASSERT_TRUE(ended) << ended.error().text();
    EXPECT_EQ(ended->exit_code, 101);
    EXPECT_TRUE(ended->standard_error.starts_with("error while running Talvoren launcher: "))
        << ended->standard_error;
    EXPECT_EQ(ended->standard_error.find('\n'), ended->standard_error.size() - 1);
  }
}

}  // namespace
}  // namespace talvoren::infrastructure
#endif
