#include <gtest/gtest.h>

#include "platform_child.hpp"

// The seam's tests start this very program as their child: a first argument naming a child's
// job runs that job instead of the tests.
int main(int argc, char** argv) {
  if (const auto code = talvoren::testing::run_platform_child()) {
    return *code;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
