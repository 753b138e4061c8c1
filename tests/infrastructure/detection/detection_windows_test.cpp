// Detection against the system's own registry (both views) and the PowerShell version query
// started through CreateProcessW, with folder names far from ASCII.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "fixtures/signature_catalog.hpp"
#include "infrastructure/detection/detection.hpp"
#include "platform/environment.hpp"
#include "platform/registry.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

// Below the tests: the system's own header would turn the seam's names into its macros.
void remove_rockstar_keys();

namespace fs = std::filesystem;

constexpr std::string_view gta_key = "SOFTWARE\\Rockstar Games\\GTA San Andreas\\Installation";

class WindowsDetection : public ::testing::Test {
 protected:
  WindowsDetection() {
    environment_.set("LOCALAPPDATA", support::display_path(sandbox_ / "local"));
    environment_.set("ProgramFiles", support::display_path(sandbox_ / "pf"));
    environment_.set("ProgramFiles(x86)", support::display_path(sandbox_ / "pf86"));
    environment_.set("TALVOREN_SIGNATURE_CATALOG", support::display_path(catalogue_.path()));
  }
  ~WindowsDetection() override { remove_rockstar_keys(); }

  // Nothing left over in this prefix from elsewhere may decide the case.
  void SetUp() override { remove_rockstar_keys(); }

  testing::TempDir sandbox_;
  testing::ScopedEnvironment environment_;
  tools::SignatureCatalog catalogue_{sandbox_ / "catalogue.json"};
};

TEST_F(WindowsDetection, AQuotedExePathInTheThirtyTwoBitViewGivesTheGamesFolderAsWritten) {
  const fs::path folder = (sandbox_.path() / support::path_from_utf8("Gry/Łódź ąę 𝄞/GTA San Andreas")).make_preferred();
  fs::create_directories(folder);
  testing::write_file(folder / "gta_sa.exe", "MZ");
  const std::string value = "\"" + support::display_path(folder / "gta_sa.exe") + "\"";
  auto key = platform::registry_create_key(platform::RegistryHive::local_machine, gta_key,
                                           platform::KEY_WRITE | platform::KEY_WOW64_32KEY);
  ASSERT_TRUE(key) << key.error().text();
  auto data = support::utf8_to_utf16le(value);
  data.insert(data.end(), 2, std::byte{0});
  ASSERT_TRUE(platform::registry_set_value(key->key, "ExePath", platform::REG_SZ, data));

  const auto inspection = inspect_environment();
  ASSERT_TRUE(inspection.gtaPath);
  EXPECT_EQ(*inspection.gtaPath, support::display_path(folder));
  EXPECT_TRUE(inspection.gtaInstalled);
}

TEST_F(WindowsDetection, TheOwnClientFolderWithoutAVersionFileAsksPowerShell) {
  const fs::path client = sandbox_ / "local" / "Talvoren" / "client";
  fs::create_directories(client);
  testing::write_file(client / "Multi Theft Auto.exe", "MZ mta");
  catalogue_.add(client / "Multi Theft Auto.exe", {.status = "Valid", .thumbprint = {}, .subject = {}, .product_version = "1.6.0.22677"});

  const auto inspection = inspect_environment();
  EXPECT_TRUE(inspection.mtaInstalled);
  EXPECT_EQ(inspection.mtaVersion, "1.6.0.22677");
  EXPECT_TRUE(inspection.mtaCompatible);
  EXPECT_EQ(inspection.mtaPath, support::display_path(client));

  // A file the catalogue does not know has no version: the query answers nothing.
  testing::write_file(client / "Multi Theft Auto.exe", "MZ changed");
  EXPECT_EQ(inspect_environment().mtaVersion, std::nullopt);
  EXPECT_EQ(read_product_version(client / "Multi Theft Auto.exe"), std::nullopt);
}

}  // namespace
}  // namespace talvoren::infrastructure

#include <windows.h>

namespace talvoren::infrastructure {
namespace {
void remove_rockstar_keys() {
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Rockstar Games");
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Rockstar Games");
}
}  // namespace
}  // namespace talvoren::infrastructure
#endif
