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
#include "platform/process.hpp"
#include "support/utf8.hpp"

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

#ifdef _WIN32
// Another process, on a held file that does not run: the holder's sharing alone refuses its write,
// rename and delete, which all succeed once the file is no longer held. (A running image refuses
// writing by itself; the install-item test tries the three on a running installer.)
TEST(HeldFile, AnotherProcessCanNeitherWriteRenameNorDeleteItUntilItIsClosed) {
  testing::TempDir temp;
  const auto path = temp / "installer.exe";
  testing::write_file(path, "MZ installer");
  const auto attempts = [&] {
    const auto record = temp / "recorded";
    const auto ended = platform::run_process(
        {.program = TALVOREN_RECORDING_INSTALLER,
         .environment = {{"TALVOREN_RECORD_FILE", support::display_path(record)},
                         {"TALVOREN_RECORD_SWAP_ATTEMPTS", "1"},
                         {"TALVOREN_RECORD_SWAP_TARGET", support::display_path(path)},
                         {"TALVOREN_RECORD_EXIT_CODE", "0"}}});
    EXPECT_TRUE(ended && ended->exit_code == 0);
    // The lines after the program's own path.
    const std::string recorded = testing::read_file(record);
    return recorded.substr(recorded.find('\n') + 1);
  };
  auto held = verify_file_held_blocking(path, 12, testing::integrity_of("MZ installer"));
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(attempts(), "write 32\nrename 32\ndelete 32\n");
  EXPECT_EQ(testing::read_file(path), "MZ installer");
  ASSERT_TRUE(held->close());
  EXPECT_EQ(attempts(), "write ok\nrename ok\ndelete ok\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}
#endif

}  // namespace
}  // namespace talvoren::infrastructure
