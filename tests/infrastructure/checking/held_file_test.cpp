// A checked file handed back open: the checks are those of verify_file; on Windows nothing else
// may write or delete the file while it is held.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/integrity_text.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/checking/integrity.hpp"
#include "platform/file.hpp"

namespace talvoren::infrastructure {
namespace {

TEST(HeldFile, TheChecksAreThoseOfVerifyFileAndTheFileComesBackOpen) {
  testing::TempDir temp;
  const auto path = temp / "installer.exe";
  testing::write_file(path, "MZ installer");
  const std::string integrity = testing::integrity_of("MZ installer");
  for (const auto& [size, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {12, testing::integrity_of("other")}, {13, integrity}, {12, "sha256:00"}}) {
    const auto held = verify_file_held_blocking(path, size, text);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), verify_file(path, size, text).error());
  }
  auto held = verify_file_held_blocking(path, 12, integrity);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->size(), 12u);

  const auto writing = platform::File::create_for_writing(path);
#ifdef _WIN32
  // A sharing violation: the checked file cannot be swapped before it runs.
  ASSERT_FALSE(writing);
  EXPECT_EQ(writing.error().code, 32);
  EXPECT_TRUE(platform::File::open_for_reading(path));
  EXPECT_TRUE(held->close());
  EXPECT_TRUE(platform::File::create_for_writing(path));
#else
  // No share modes here: the README's "On this machine" says so.
  EXPECT_TRUE(writing);
#endif
}

}  // namespace
}  // namespace talvoren::infrastructure
