#include <gtest/gtest.h>

#include "infrastructure/elevated_mode/elevated_mode.hpp"

// Like the launcher's own main, the elevated mode comes first: the elevation tests start this
// very program as "the launcher's own executable" with an elevated switch.
int main(int argc, char** argv) {
  if (const auto exit_code = talvoren::infrastructure::run_elevated_mode()) {
    return *exit_code;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
