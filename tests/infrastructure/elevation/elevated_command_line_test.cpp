/*
 * Checks both builders of an elevated command line. Each returns its switch first, then its
 * arguments in order. Paths are made absolute against the current folder and the size is written
 * in decimal. The result is the vector of strings that run_elevated takes.
 */
#include "infrastructure/elevation/elevated_command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;

TEST(ElevatedCommandLines, HoldTheSwitchAndTheArgumentsInOrder) {
  // The largest 64-bit size is written out in full, and the space in the archive path stays within
  // one argument.
  EXPECT_EQ(elevated_resource_arguments("/tmp/a b.zip", "/gry/MTA", 18446744073709551615u, "sha256:AB"),
            (std::vector<std::string>{"--talvoren-elevated-resource-install", "/tmp/a b.zip", "/gry/MTA",
                                      "18446744073709551615", "sha256:AB"}));
  // A path byte that is not valid UTF-8 does not fail the call; it comes back replaced by the
  // bytes shown.
  EXPECT_EQ(elevated_uuid_arguments("/gry/MTA \xFF"),
            (std::vector<std::string>{"--talvoren-elevated-uuid-install", "/gry/MTA \xEF\xBF\xBD"}));
}

// The elevated copy starts in a folder the system chooses, so relative paths would name others.
TEST(ElevatedCommandLines, HandOnlyFullPaths) {
  testing::TempDir dir;
  // The temporary folder is current for this test, so relative inputs resolve against it, and
  // here() gives that folder to build the expected paths.
  const testing::ScopedCurrentFolder folder(dir.path());
  const fs::path here = testing::ScopedCurrentFolder::here();
  EXPECT_EQ(elevated_resource_arguments("data/a.zip", "MTA", 1, "sha256:AB"),
            (std::vector<std::string>{"--talvoren-elevated-resource-install", (here / "data" / "a.zip").string(),
                                      (here / "MTA").string(), "1", "sha256:AB"}));
  EXPECT_EQ(elevated_uuid_arguments("local/MTA"),
            (std::vector<std::string>{"--talvoren-elevated-uuid-install", (here / "local" / "MTA").string()}));
}

}  // namespace
}  // namespace talvoren::infrastructure
