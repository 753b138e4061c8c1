#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "common/https_server.hpp"
#include "common/signing_key.hpp"
#include "common/temp_dir.hpp"
#include "common/test_ca.hpp"
#include "infrastructure/manifest/https_manifest_source.hpp"
#include "model/manifest_json.hpp"

namespace talvoren {
namespace {

struct ToolRun {
  int exit_code = -1;
  std::string output;
};

// Runs the tool with the arguments (paths of our own temporary folder, quoted).
ToolRun sign_manifest(std::initializer_list<std::string> arguments) {
  std::string command = "'" SIGN_MANIFEST_PROGRAM "'";
  for (const auto& argument : arguments) command += " '" + argument + "'";
  command += " 2>/dev/null";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Written with CRLF line ends and a final line break: the bytes are signed as they are.
const std::string MANIFEST =
    "{\r\n  \"release\": \"2026.03\",\r\n  \"minimumLauncherVersion\": \"1.1.0\",\r\n  \"stages\": [{\"id\":"
    "\"inspect_mta\",\"title\":\"Sprawdzanie MTA\",\"description\":\"Zażółć\",\"action\":{\"kind\":"
    "\"inspect_mta\"}}]\r\n}\r\n";

TEST(SignManifestTest, WritesAnEnvelopeTheLauncherAccepts) {
  const testing::TempDir dir;
  const testing::TestSigningKey key;
  const testing::TestCa ca;
  testing::write_file(dir / "key.pem", key.private_key_pem);
  testing::write_file(dir / "manifest.json", MANIFEST);

  const ToolRun to_file =
      sign_manifest({(dir / "key.pem").string(), (dir / "manifest.json").string(), (dir / "envelope.json").string()});
  ASSERT_EQ(to_file.exit_code, 0);
  const std::string envelope = testing::read_file(dir / "envelope.json");
  const ToolRun to_output = sign_manifest({(dir / "key.pem").string(), (dir / "manifest.json").string()});
  ASSERT_EQ(to_output.exit_code, 0);
  EXPECT_EQ(to_output.output, envelope);  // Ed25519 signatures are deterministic

  testing::HttpsServer server(ca, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(envelope, "application/json");
  });
  infrastructure::manifest::HttpsManifestSource source(ca.ca_pem(), key.public_key_hex);
  const auto manifest = source.fetch_manifest(server.url("/manifest.json"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(*manifest, model::read_manifest(MANIFEST).value());
}

TEST(SignManifestTest, FailsWithoutAUsableKeyOrFiles) {
  const testing::TempDir dir;
  testing::write_file(dir / "manifest.json", MANIFEST);
  testing::write_file(dir / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");

  EXPECT_EQ(sign_manifest({(dir / "manifest.json").string()}).exit_code, 2);
  EXPECT_EQ(sign_manifest({(dir / "missing.pem").string(), (dir / "manifest.json").string()}).exit_code, 1);
  EXPECT_EQ(sign_manifest({(dir / "not-a-key.pem").string(), (dir / "manifest.json").string()}).exit_code, 1);

  const testing::TestSigningKey key;
  testing::write_file(dir / "key.pem", key.private_key_pem);
  const ToolRun missing_manifest = sign_manifest({(dir / "key.pem").string(), (dir / "missing.json").string()});
  EXPECT_EQ(missing_manifest.exit_code, 1);
  EXPECT_EQ(missing_manifest.output, "");
}

TEST(SignManifestTest, RefusesToSignWhatTheLauncherWouldNotRead) {
  const testing::TempDir dir;
  const testing::TestSigningKey key;
  testing::write_file(dir / "key.pem", key.private_key_pem);
  testing::write_file(dir / "broken.json", R"({"release":"2026.03","stages":[]})");

  const ToolRun run =
      sign_manifest({(dir / "key.pem").string(), (dir / "broken.json").string(), (dir / "envelope.json").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "envelope.json"));
}

}  // namespace
}  // namespace talvoren
