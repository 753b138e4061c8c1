#include "infrastructure/elevation/elevated_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoren::infrastructure {
namespace {

TEST(ElevatedCommandLines, HoldTheSwitchAndTheArgumentsInOrder) {
  EXPECT_EQ(elevated_resource_arguments("/tmp/a b.zip", "/gry/MTA", 18446744073709551615u, "sha256:AB"),
            (std::vector<std::string>{"--talvoren-elevated-resource-install", "/tmp/a b.zip", "/gry/MTA",
                                      "18446744073709551615", "sha256:AB"}));
  EXPECT_EQ(elevated_uuid_arguments("/gry/MTA \xFF"),
            (std::vector<std::string>{"--talvoren-elevated-uuid-install", "/gry/MTA \xEF\xBF\xBD"}));
}

}  // namespace
}  // namespace talvoren::infrastructure
