/*
 * Uses a free function that records each value it is given to check that a Handle frees each held
 * value once across moves, self-move and release.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/handle.hpp"

namespace talvoren::support {
namespace {

std::vector<int> freed;
int free_number(int value) noexcept {
  freed.push_back(value);
  return 0;
}
using Number = Handle<int, free_number, -1>;

TEST(Handle, FreesEveryHandleExactlyOnceWhateverMovesItMakes) {
  freed.clear();
  {
    Number a(1);
    Number b(std::move(a));
    EXPECT_FALSE(a.valid());
    Number c(2);
    c = std::move(b);  // 2 is freed here, 1 now belongs to c
    EXPECT_EQ(freed, std::vector<int>{2});
    c = std::move(c);
    Number d(3);
    EXPECT_EQ(d.release(), 3);
    Number none;
    EXPECT_FALSE(none);
  }
  // Only 2 and 1 are freed: 3 was released, and moved-from or empty handles free nothing.
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace talvoren::support
