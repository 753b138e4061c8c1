// The demo world on its own: what it makes once, what its server serves for each ending, and the
// programs it brings (the MTA:SA installer, the pkexec stand-in). Runs in every build; the whole
// runs of the launcher against it are in whole_run_test.cpp.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <span>
#include <thread>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/checking/integrity.hpp"
#include "infrastructure/http/client.hpp"
#include "infrastructure/manifest/https_manifest_source.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"
#include "world/packages.hpp"
#include "world/server.hpp"
#include "world/world.hpp"

namespace talvoren::demo {
namespace {

using testing::read_file;
using testing::TempDir;

// Everything one GET produced: the bytes received, the Content-Length the head announced if any,
// and how the transfer ended.
struct Download {
  std::string body;
  std::optional<std::uint64_t> announced;
  std::expected<infrastructure::http::Transfer, infrastructure::http::Error> result;
};

Download download(const World& world, const std::string& url) {
  namespace http = infrastructure::http;
  // The client trusts the world's CA certificate, so the demo server's TLS certificate verifies.
  auto client = http::Client::create({std::nullopt, world.ca.certificate_pem()});
  EXPECT_TRUE(client.has_value());
  // result starts as Complete and is overwritten by the get call below.
  Download out{{}, std::nullopt, http::Transfer::Complete};
  // Body chunks are appended as they arrive, so a transfer cut short still leaves the bytes that
  // did arrive in body; the head callback records content_length.
  out.result = client->get(*http::Url::parse(url), {[&](const http::ResponseHead& head) {
                                                      out.announced = head.content_length;
                                                      return true;
                                                    },
                                                    [&](std::span<const std::uint8_t> data) {
                                                      out.body.append(reinterpret_cast<const char*>(data.data()),
                                                                      data.size());
                                                      return true;
                                                    }});
  return out;
}

// Hex of the file's SHA-256, or empty after a recorded failure, so a comparison fails instead of
// crashing.
std::string sha256_of(const std::filesystem::path& file) {
  const auto digest = infrastructure::file_sha256(file);
  EXPECT_TRUE(digest.has_value());
  return digest ? support::encode_hex(*digest) : std::string();
}

// Finds an item by id across all stages and returns the first match; it throws when the id is
// absent, so the test stops instead of returning a dangling reference.
const model::ManifestItem& item_named(const model::Manifest& manifest, std::string_view id) {
  for (const auto& stage : manifest.stages) {
    for (const auto& item : stage.items) {
      if (item.id == id) return item;
    }
  }
  throw std::runtime_error("no item " + std::string(id));
}

class DemoWorldTest : public ::testing::Test {
 protected:
  // sandbox_ is built from temp_, so temp_ must stay declared before sandbox_.
  DemoWorldTest() : sandbox_(temp_ / "sandbox") {
    // libcurl reaches the test's server directly, whatever proxy the environment names.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      environment_.unset(name);
    }
    // A failed preparation throws its error text, so every test starts with a ready world.
    auto world = prepare_world(temp_ / "world");
    if (!world) throw std::runtime_error(world.error());
    world_.emplace(std::move(*world));
  }

  // Recreates the sandbox and empties it before each server start, so several starts in one test
  // each begin from fresh served files.
  std::unique_ptr<DemoServer> start(Ending ending) {
    EXPECT_TRUE(sandbox_.create(true).has_value());
    auto server = DemoServer::start(*world_, sandbox_, {ending, 0, {}});
    if (!server) throw std::runtime_error(server.error());
    return std::move(*server);
  }

  testing::ScopedEnvironment environment_;
  TempDir temp_;
  Sandbox sandbox_;
  std::optional<World> world_;
};

TEST_F(DemoWorldTest, IsMadeOnceAndKeptAfterwards) {
  // The settings file must name the manifest URL, the public key and the CA file path.
  const std::string settings = read_file(temp_ / "world" / "world.cmake");
  EXPECT_NE(settings.find("set(TALVOREN_DEMO_MANIFEST_URL \"" + world_->manifest_url() + "\")"), std::string::npos);
  EXPECT_NE(settings.find("set(TALVOREN_DEMO_MANIFEST_PUBLIC_KEY \"" + world_->signer.public_key_hex() + "\")"),
            std::string::npos);
  EXPECT_NE(settings.find(world_->ca_file().generic_string()), std::string::npos);
  EXPECT_EQ(read_file(world_->ca_file()), world_->ca.certificate_pem());
  // Both private key files must be readable and writable by the owner only, that is mode 0600.
  for (const char* key : {"manifest-key.pem", "ca-key.pem"}) {
    EXPECT_EQ(std::filesystem::status(temp_ / "world" / key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << key;
  }

  // Preparing the same folder again must reuse the keys, CA and port, and must write an identical
  // settings file.
  const auto again = prepare_world(temp_ / "world");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->signer.public_key_hex(), world_->signer.public_key_hex());
  EXPECT_EQ(again->ca.certificate_pem(), world_->ca.certificate_pem());
  EXPECT_EQ(again->port, world_->port);
  EXPECT_EQ(read_file(temp_ / "world" / "world.cmake"), settings);
}

TEST_F(DemoWorldTest, MovesToAFreePortWhenItsOwnIsTaken) {
  httplib::Server squatter;
  ASSERT_TRUE(squatter.bind_to_port("127.0.0.1", world_->port));
  std::thread serving([&] { squatter.listen_after_bind(); });
  while (!squatter.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above waits until the squatter listens, so this check sees the port as taken.
  EXPECT_FALSE(port_is_free(world_->port));

  const auto moved = prepare_world(temp_ / "world");
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The port is new, but the key stays the same, and the settings file now names the new URL.
  EXPECT_NE(moved->port, world_->port);
  EXPECT_EQ(moved->signer.public_key_hex(), world_->signer.public_key_hex());
  EXPECT_NE(read_file(temp_ / "world" / "world.cmake").find(moved->manifest_url()), std::string::npos);
  // stop must come before join, or listen_after_bind never returns.
  squatter.stop();
  serving.join();
}

TEST_F(DemoWorldTest, EmptiesOnlyAFolderThatIsASandbox) {
  // A folder that is not a sandbox must be refused, and the file inside it left intact.
  const Sandbox mistaken(temp_ / "documents");
  testing::write_file(temp_ / "documents" / "letter.txt", "keep me");
  const auto refused = mistaken.create(true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(read_file(temp_ / "documents" / "letter.txt"), "keep me");

  ASSERT_TRUE(sandbox_.create(true).has_value());
  testing::write_file(sandbox_.desktop() / "left.url", "x");
  // create(false) keeps existing contents, while create(true) empties the sandbox but recreates
  // its desktop folder.
  ASSERT_TRUE(sandbox_.create(false).has_value());
  EXPECT_TRUE(std::filesystem::exists(sandbox_.desktop() / "left.url"));
  ASSERT_TRUE(sandbox_.create(true).has_value());
  EXPECT_FALSE(std::filesystem::exists(sandbox_.desktop() / "left.url"));
  EXPECT_TRUE(std::filesystem::is_directory(sandbox_.desktop()));
}

TEST_F(DemoWorldTest, ServesASignedManifestTheLauncherAcceptsAndThePackagesItNames) {
  // The manifest is fetched through the launcher's own HTTPS source, given the CA and the public
  // key, and must equal what the server built.
  const auto server = start(Ending::Complete);
  infrastructure::manifest::HttpsManifestSource source(world_->ca.certificate_pem(),
                                                       world_->signer.public_key_hex());
  const auto manifest = source.fetch_manifest(server->manifest_url());
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(*manifest, server->packages().manifest);

  std::size_t items = 0;
  for (const auto& stage : manifest->stages) {
    for (const auto& item : stage.items) {
      ++items;
      // Each item is downloaded and checked four ways: announced length, received length, the
      // served file's bytes, and its digest against the manifest's integrity.
      const auto got = download(*world_, item.url);
      ASSERT_TRUE(got.result.has_value()) << item.id << ": " << got.result.error().text();
      EXPECT_EQ(got.announced, item.size) << item.id;
      EXPECT_EQ(got.body.size(), item.size) << item.id;
      const auto file = sandbox_.served() / std::filesystem::path(item.url).filename();
      EXPECT_EQ(read_file(file), got.body) << item.id;
      EXPECT_EQ("sha256:" + sha256_of(file), item.integrity) << item.id;
    }
  }
  // Five items across all stages of the complete ending.
  EXPECT_EQ(items, 5U);

  // The signed installer and MSI package are in the catalogue under the digests served.
  const std::string catalogue = read_file(sandbox_.signature_catalogue());
  for (const auto id : {names::MTA_ITEM, names::VOICE_ITEM}) {
    // substr(7) drops the "sha256:" prefix, leaving the 64 hex digits the catalogue lists.
    EXPECT_NE(catalogue.find(item_named(*manifest, id).integrity.substr(7)), std::string::npos) << id;
  }
  // An unknown package path still completes without error, but it yields an empty body.
  const auto missing = download(*world_, server->origin() + "/packages/nothing.zip");
  ASSERT_TRUE(missing.result.has_value());
  EXPECT_TRUE(missing.body.empty());
}

TEST_F(DemoWorldTest, EachEndingChangesOnlyWhatItNames) {
  const auto complete = start(Ending::Complete);
  // The complete ending's manifest is the reference that every other ending is compared against.
  const model::Manifest reference = complete->packages().manifest;
  const std::string signed_installer = item_named(reference, names::MTA_ITEM).integrity;

  {
    // WrongDigest keeps the size and a well-formed integrity, but one that differs from the served
    // file's digest.
    const auto server = start(Ending::WrongDigest);
    const auto& gta = item_named(server->packages().manifest, names::GTA_ITEM);
    EXPECT_EQ(gta.size, item_named(reference, names::GTA_ITEM).size);
    EXPECT_NE(gta.integrity, "sha256:" + sha256_of(sandbox_.served() / "gta-sa.rar"));
    EXPECT_TRUE(infrastructure::parse_integrity(gta.integrity).has_value());
  }
  {
    // CutDownload announces the full size yet sends only the first half, so 1000 announced bytes
    // end after 500, and the client reports a Body error.
    const auto server = start(Ending::CutDownload);
    const auto& gta = item_named(server->packages().manifest, names::GTA_ITEM);
    const auto got = download(*world_, gta.url);
    ASSERT_FALSE(got.result.has_value());
    EXPECT_EQ(got.result.error().kind, infrastructure::http::ErrorKind::Body);
    EXPECT_EQ(got.announced, gta.size);
    EXPECT_EQ(got.body.size(), gta.size / 2);
    EXPECT_EQ(got.body, read_file(sandbox_.served() / "gta-sa.rar").substr(0, gta.size / 2));
  }
  {
    // TamperedInstaller serves and lists a changed installer whose digest is absent from the
    // catalogue, while the original signed digest stays there.
    const auto server = start(Ending::TamperedInstaller);
    const auto& mta = item_named(server->packages().manifest, names::MTA_ITEM);
    // Served and listed as it is now, but signed as it was.
    EXPECT_EQ(mta.integrity, "sha256:" + sha256_of(sandbox_.served() / "mta-sa-1.6-setup.exe"));
    EXPECT_NE(mta.integrity, signed_installer);
    const std::string catalogue = read_file(sandbox_.signature_catalogue());
    EXPECT_NE(catalogue.find(signed_installer.substr(7)), std::string::npos);
    EXPECT_EQ(catalogue.find(mta.integrity.substr(7)), std::string::npos);
  }
  // Slow and stalled endings differ from the reference only in each URL's origin: a prefix as long
  // as complete's origin is replaced by this server's.
  for (const Ending ending : {Ending::SlowDownload, Ending::StalledDownload}) {
    const auto server = start(ending);
    EXPECT_EQ(server->packages().manifest, [&] {
      model::Manifest same = reference;
      for (auto& stage : same.stages) {
        for (auto& item : stage.items) {
          item.url.replace(0, complete->origin().size(), server->origin());
        }
      }
      return same;
    }());
  }
}

// The registry value the launcher writes before the installer runs, in its Windows form.
void store_gta_path(const std::filesystem::path& gta) {
  // Forward slashes become backslashes and a trailing backslash is added, so /a/b gives \a\b\.
  std::string text = gta.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  text += '\\';
  // The value is written in the 32-bit view of the current user's key.
  auto key = platform::registry_create_key(platform::HKEY_CURRENT_USER, "SOFTWARE\\Multi Theft Auto: San Andreas",
                                           platform::KEY_WRITE | platform::KEY_WOW64_32KEY);
  ASSERT_TRUE(key.has_value());
  auto data = support::utf8_to_utf16le(text);
  // A REG_SZ value needs a two-byte UTF-16 terminator appended.
  data.insert(data.end(), {std::byte{0}, std::byte{0}});
  ASSERT_TRUE(platform::registry_set_value(key->key, "GTA:SA Path", platform::REG_SZ, data).has_value());
}

std::optional<std::string> last_run_location() {
  // Written by a 32-bit installer, so it lies in the 32-bit view.
  auto key = platform::registry_open_key(platform::HKEY_LOCAL_MACHINE,
                                         "SOFTWARE\\WOW6432Node\\Multi Theft Auto: San Andreas All\\1.6",
                                         platform::KEY_READ | platform::KEY_WOW64_64KEY);
  // An absent key, a failed query or an incomplete read all give nullopt.
  if (!key) return std::nullopt;
  std::vector<std::byte> buffer(4096);
  const auto query = platform::registry_query_value(*key, "Last Run Location", buffer);
  if (!query || query->outcome != platform::RegistryValueQuery::Outcome::complete) return std::nullopt;
  // Only the reported size is decoded, and trailing NULs from the stored terminator are stripped.
  std::string text = support::utf16le_to_utf8(std::span(buffer).first(query->size));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Runs a program with the sandbox environment plus the extra pairs appended; a program that fails
// to start is recorded and returned as exit code -1.
platform::ProcessResult run_in_sandbox(const Sandbox& sandbox, const std::filesystem::path& program,
                                       std::vector<std::string> arguments = {},
                                       std::vector<std::pair<std::string, std::string>> extra = {}) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.arguments = std::move(arguments);
  spec.environment = sandbox.environment();
  spec.environment.insert(spec.environment.end(), extra.begin(), extra.end());
  const auto result = platform::run_process(spec);
  EXPECT_TRUE(result.has_value()) << program;
  return result ? *result : platform::ProcessResult{-1, {}, {}};
}

TEST_F(DemoWorldTest, TheMtaInstallerNeedsTheGtaPathTheLauncherWrites) {
  const auto server = start(Ending::Complete);
  const auto installer = sandbox_.served() / "mta-sa-1.6-setup.exe";
  ASSERT_TRUE(platform::make_executable(installer).has_value());
  testing::ScopedEnvironment environment;
  environment.set("TALVOREN_REGISTRY_DIR", sandbox_.registry().string());
  const auto mta = sandbox_.program_files_x86() / "MTA San Andreas 1.6";

  // Three runs trace the installer's checks: exit 1 without the registry value, exit 2 with the
  // value but no gta_sa.exe, and exit 0 once both exist.
  const auto without = run_in_sandbox(sandbox_, installer);
  EXPECT_EQ(without.exit_code, 1);
  EXPECT_NE(without.standard_error.find("GTA:SA Path"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(mta));

  const auto gta = sandbox_.program_files_x86() / "Rockstar Games" / "GTA San Andreas";
  store_gta_path(gta);
  EXPECT_EQ(run_in_sandbox(sandbox_, installer).exit_code, 2) << "no gta_sa.exe there yet";
  testing::write_file(gta / "gta_sa.exe", "MZ");

  const auto installed = run_in_sandbox(sandbox_, installer);
  EXPECT_EQ(installed.exit_code, 0) << installed.standard_error;
  EXPECT_TRUE(std::filesystem::is_regular_file(mta / "Multi Theft Auto.exe"));
  // The installer must record its folder as Last Run Location, which is read back from the 32-bit
  // view.
  EXPECT_EQ(last_run_location(), mta.string());
}

TEST_F(DemoWorldTest, ThePkexecStandInRunsTheProgramAsTheSameUserOrDeclines) {
  const auto server = start(Ending::Complete);
  const auto installer = sandbox_.served() / "mta-sa-1.6-setup.exe";
  ASSERT_TRUE(platform::make_executable(installer).has_value());
  const auto pkexec = stand_in_folder() / "pkexec";

  // The program's own exit code comes back: the installer fails without the registry value.
  const auto accepted = run_in_sandbox(sandbox_, pkexec, {installer.string()});
  EXPECT_EQ(accepted.exit_code, 1);
  const auto declined = run_in_sandbox(sandbox_, pkexec, {installer.string()}, {{"TALVOREN_DEMO_DECLINE_ELEVATION", "1"}});
  // 126 when elevation is declined through the environment switch, and 127 when the program does
  // not exist.
  EXPECT_EQ(declined.exit_code, 126);
  EXPECT_EQ(run_in_sandbox(sandbox_, pkexec, {(sandbox_.root() / "missing").string()}).exit_code, 127);
}

TEST(DemoScript, RunHelpListsEveryEnding) {
  platform::ProcessSpec spec;
  spec.program = std::filesystem::path(TALVOREN_SOURCE_DIR) / "scripts" / "run";
  spec.arguments = {"--help"};
  const auto result = platform::run_process(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_code, 0);
  // Each ending's word must appear in the script's help text.
  for (const auto& info : ENDINGS) {
    EXPECT_NE(result->standard_output.find(std::string(info.word)), std::string::npos) << info.word;
  }
}

}  // namespace
}  // namespace talvoren::demo
