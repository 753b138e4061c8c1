#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scoped_environment.hpp"
#include "common/signature_catalog.hpp"
#include "common/temp_dir.hpp"
#include "platform/process.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> authenticode_query = {
    "-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
    "$s=Get-AuthenticodeSignature -LiteralPath $env:TALVOREN_VERIFY_FILE; $c=$s.SignerCertificate; "
    "[pscustomobject]@{Status=[string]$s.Status;Thumbprint=if($c){$c.GetCertHashString('SHA256')}else{''};"
    "Subject=if($c){$c.Subject}else{''}} | ConvertTo-Json -Compress"};
const std::vector<std::string> version_query = {
    "-NoLogo", "-NoProfile", "-NonInteractive", "-Command",
    "(Get-Item -LiteralPath $env:TALVOREN_VERSION_FILE).VersionInfo.ProductVersion"};

class PowerShellStandIn : public ::testing::Test {
 protected:
  // catalogue_ is built from temp_. This works because members are initialised in declaration
  // order and temp_ comes first.
  PowerShellStandIn() : catalogue_(temp_ / "catalogue.json") {
    environment_.set("TALVOREN_SIGNATURE_CATALOG", catalogue_.path().string());
  }

  platform::ProcessResult run(const std::vector<std::string>& arguments, const std::string& variable,
                              const fs::path& file) {
    platform::ProcessSpec spec;
    spec.program = testing::demo_bin_directory() / "powershell.exe";
    spec.arguments = arguments;
    spec.environment = {{variable, file.string()}};
    auto result = platform::run_process(spec);
    EXPECT_TRUE(result);
    // A process that could not start yields exit code -1, so the caller's checks fail instead of
    // dereferencing an error.
    return result ? *result : platform::ProcessResult{.exit_code = -1};
  }

  testing::TempDir temp_;
  testing::ScopedEnvironment environment_;
  testing::SignatureCatalog catalogue_;
};

TEST_F(PowerShellStandIn, AnswersTheAuthenticodeQueryFromTheCatalogue) {
  ASSERT_EQ(authenticode_query[6].size(), 257u);
  const fs::path installer = temp_ / "setup.exe";
  testing::write_file(installer, "signed bytes");
  // Quotes in the subject check that the answer escapes them as JSON.
  catalogue_.add(installer, {.status = "Valid", .thumbprint = "AB12", .subject = "CN=\"Multi Theft Auto\", O=MTA",
                             .product_version = std::nullopt});
  auto result = run(authenticode_query, "TALVOREN_VERIFY_FILE", installer);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output,
            "{\"Status\":\"Valid\",\"Thumbprint\":\"AB12\",\"Subject\":\"CN=\\\"Multi Theft Auto\\\", O=MTA\"}\r\n");

  // Changed after signing: no longer the catalogued content.
  testing::write_file(installer, "signed bytes, then patched");
  result = run(authenticode_query, "TALVOREN_VERIFY_FILE", installer);
  EXPECT_EQ(result.exit_code, 0);
  // The query's else branches give an empty thumbprint and subject when no certificate is found.
  EXPECT_EQ(result.standard_output, "{\"Status\":\"NotSigned\",\"Thumbprint\":\"\",\"Subject\":\"\"}\r\n");
}

TEST_F(PowerShellStandIn, AnswersTheProductVersionQuery) {
  const fs::path client = temp_ / "Multi Theft Auto.exe";
  testing::write_file(client, "client");
  // A file absent from the catalogue gets no version text.
  EXPECT_EQ(run(version_query, "TALVOREN_VERSION_FILE", client).standard_output, "");
  catalogue_.add(client, {.status = "Valid", .thumbprint = "", .subject = "", .product_version = "1.6.0.22"});
  const auto result = run(version_query, "TALVOREN_VERSION_FILE", client);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "1.6.0.22\r\n");
}

TEST_F(PowerShellStandIn, RefusesEverythingElse) {
  const fs::path file = temp_ / "a.exe";
  testing::write_file(file, "a");
  std::vector<std::string> altered = version_query;
  // One trailing blank is enough to make the command unknown.
  altered.back() += " ";
  EXPECT_NE(run(altered, "TALVOREN_VERSION_FILE", file).exit_code, 0);
  EXPECT_NE(run({"-Command", "Get-ChildItem"}, "TALVOREN_VERSION_FILE", file).exit_code, 0);
  EXPECT_NE(run(version_query, "TALVOREN_VERSION_FILE", temp_ / "missing.exe").exit_code, 0);
  // The query reads TALVOREN_VERIFY_FILE, so naming the file under another variable leaves it no
  // file.
  EXPECT_NE(run(authenticode_query, "TALVOREN_OTHER", file).exit_code, 0);
  testing::write_file(catalogue_.path(), "{\"broken\":");
  EXPECT_NE(run(authenticode_query, "TALVOREN_VERIFY_FILE", file).exit_code, 0);
}

}  // namespace
}  // namespace talvoren::infrastructure
