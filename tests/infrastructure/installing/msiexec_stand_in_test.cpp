#include <gtest/gtest.h>

#include <string>

#include "common/archive_writers.hpp"
#include "common/scoped_environment.hpp"
#include "common/signature_catalog.hpp"
#include "common/temp_dir.hpp"
#include "platform/process.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;

// A stand-in killed halfway leaves its unpacked files behind; a later one that happens to get the
// same process id must not install them or answer their exit code. The wrapper leaves such files
// under the id the stand-in will have (exec keeps it).
TEST(MsiexecStandIn, InstallsOnlyThePackageItWasGiven) {
  testing::TempDir temp;
  testing::ScopedEnvironment environment;
  environment.set("TMPDIR", temp.path().string());
  testing::write_zip(temp / "voice.msi", {testing::file_entry("voice.ini", "[voice]")});
  const fs::path wrapper = temp / "leaves-a-killed-run";
  testing::write_file(wrapper, "#!/bin/sh\n"
                               "mkdir -p \"$TMPDIR/msiexec-$$\"\n"
                               "echo 5 > \"$TMPDIR/msiexec-$$/.msiexec-exit-code\"\n"
                               "echo old > \"$TMPDIR/msiexec-$$/stale.ini\"\n"
                               "exec '" + (testing::demo_bin_directory() / "msiexec.exe").string() + "' \"$@\"\n");
  fs::permissions(wrapper, fs::perms(0755));

  platform::ProcessSpec spec;
  spec.program = wrapper;
  spec.arguments = {"/i", (temp / "voice.msi").string(), "/qn", "TARGETDIR=" + (temp / "voice").string()};
  const auto result = platform::run_process(spec);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->exit_code, 0) << result->standard_error;
  EXPECT_EQ(testing::read_file(temp / "voice" / "voice.ini"), "[voice]");
  EXPECT_FALSE(fs::exists(temp / "voice" / "stale.ini"));
}

}  // namespace
}  // namespace talvoren::infrastructure
