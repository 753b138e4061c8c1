/*
 * Builds the files the demo server serves and the signed manifest that lists them. make_packages
 * writes a RAR of the game files, copies the MTA:SA installer, and writes the server list, the
 * voice package and a resource ZIP into the sandbox's served folder, recording both installers in
 * a signature catalogue. It then measures each written file's size and SHA-256 and builds the
 * manifest items and seven stages from those figures. The manifest is serialized, read back,
 * compared and checked before it is signed into the envelope. Of the endings, only
 * tampered-installer and wrong-digest change anything here.
 */
#include "world/packages.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <span>

#include <fmt/format.h>

#include "fixtures/archive_writers.hpp"
#include "fixtures/signature_catalog.hpp"
#include "infrastructure/checking/integrity.hpp"
#include "model/manifest_json.hpp"
#include "model/rules.hpp"
#include "support/hex.hpp"
#include "support/json_writer.hpp"
#include "support/utf8.hpp"

namespace talvoren::demo {
namespace {

using model::InstallStrategy;
using model::ItemCondition;
using model::ManifestItem;
using model::ManifestStage;
using model::StageAction;

// The packages' texts, in one place.
namespace text {
constexpr std::string_view no_sha256 = "SHA-256 failed";
constexpr std::string_view cannot_write = "cannot write {}";
constexpr std::string_view cannot_read = "cannot read {}: {}";
constexpr std::string_view of_file = "{}: {}";
constexpr std::string_view cannot_create = "cannot create {}: {}";
constexpr std::string_view cannot_copy_installer = "cannot copy the demo MTA:SA installer: {}";
constexpr std::string_view cannot_copy_package = "cannot copy the Windows Installer package: {}";
constexpr std::string_view cannot_change = "cannot change {}";
constexpr std::string_view no_read_back = "the demo manifest does not read back: {}";
constexpr std::string_view reads_back_differently = "the demo manifest reads back differently";
}  // namespace text

// Deterministic filler, so the packages look like game data and are the same every start.
std::string filler(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < size; i += 8) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Writes the mixed word low byte first and truncates the last step. With size 10, the second
    // step writes only bytes 8 and 9.
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(z >> (8 * k));
  }
  return bytes;
}

// Unlike the other helpers, this one throws rather than returning a failure Result, so a digest
// error aborts make_packages.
std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error(std::string(text::no_sha256));
  }
  return support::encode_hex(digest);
}

// Truncates any existing file. A failed write or flush yields a failure that names the path.
support::Status write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
    return support::failure(fmt::format(text::cannot_write, support::display_path(path)));
  }
  return {};
}

// The served name is the file name alone, which is what item puts after /packages/. Size and
// digest are read from the file on disk, not from the bytes meant to be written.
support::Result<ServedFile> describe(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return support::failure(fmt::format(text::cannot_read, support::display_path(path), error.message()));
  const auto digest = infrastructure::file_sha256(path);
  if (!digest) return support::failure(fmt::format(text::of_file, support::display_path(path), digest.error()));
  return ServedFile{path.filename().string(), path, size, support::encode_hex(*digest)};
}

// An archive entry together with what the manifest lists for it once installed.
struct Content {
  std::string name;  // inside the archive
  std::string data;
};

// Turns archive entries into the repository the manifest lists for an installed item. `strip` is
// cut off by length without checking that the name starts with it: "GTA San Andreas/data/gta.dat"
// with strip "GTA San Andreas/" gives "data/gta.dat". Sizes and digests come from the entry data.
std::vector<model::RepositoryFile> repository_of(const std::vector<Content>& files, std::string_view strip) {
  std::vector<model::RepositoryFile> listed;
  for (const auto& file : files) {
    std::string path = file.name.substr(strip.size());
    listed.push_back({std::move(path), file.data.size(), "sha256:" + sha256_hex(file.data)});
  }
  return listed;
}

std::vector<tools::ArchiveEntrySpec> entries_of(const std::vector<Content>& files) {
  std::vector<tools::ArchiveEntrySpec> entries;
  for (const auto& file : files) entries.push_back(tools::file_entry(file.name, file.data));
  return entries;
}

// Built once on first call and kept for the program's life, so every start archives the same
// bytes.
const std::vector<Content>& gta_files() {
  static const std::vector<Content> files = {
      {"GTA San Andreas/gta_sa.exe", "MZ" + filler(384 * 1024, 1)},
      {"GTA San Andreas/data/gta.dat",
       "# Demo copy of the game's data list\r\nIMG MODELS\\GTA3.IMG\r\nIDE DATA\\MAPS\\GENERIC.IDE\r\n"},
      {"GTA San Andreas/models/gta3.img", "VER2" + filler(6 * 1024 * 1024, 2)},
      {"GTA San Andreas/audio/CONFIG/TrakLkup.dat", filler(4096, 3)},
  };
  return files;
}

const std::vector<Content>& resource_files() {
  static const std::vector<Content> files = {
      {"TLVR-Core/meta.xml",
       "<meta>\n  <info name=\"TLVR-Core\" author=\"Talvoren\" type=\"script\" />\n"
       "  <script src=\"server.lua\" type=\"server\" />\n  <script src=\"client.lua\" type=\"client\" />\n</meta>\n"},
      {"TLVR-Core/server.lua", "addEventHandler(\"onResourceStart\", resourceRoot, function() end)\n"},
      {"TLVR-Core/client.lua", "-- Talvoren client core\nlocal uuid = fileOpen(\"@uuid\")\n"},
      {"TLVR-Maps/meta.xml", "<meta>\n  <info name=\"TLVR-Maps\" type=\"map\" />\n  <map src=\"city.map\" />\n</meta>\n"},
      {"TLVR-Maps/city.map", "<map>\n" + std::string(2000, ' ') + "\n</map>\n"},
  };
  return files;
}

constexpr std::string_view SERVER_LIST =
    "<servers>\r\n  <server name=\"Talvoren RP\" host=\"127.0.0.1\" port=\"22003\" />\r\n</servers>\r\n";

// The MSI package the msiexec.exe stand-in installs: a ZIP of the files, extracted into the
// folder that the TARGETDIR property names.
std::vector<tools::ArchiveEntrySpec> voice_package_entries() {
  // The executable's data is generated from its own seed, 4, distinct from the game files' seeds 1
  // to 3.
  return {tools::file_entry("TalvorenVoice.exe", "MZ" + filler(64 * 1024, 4)),
          tools::file_entry("voice.ini", "[voice]\r\nserver=127.0.0.1:22003\r\n")};
}

ManifestStage stage(std::string id, std::string title, std::string description, StageAction::Variant action,
                    std::vector<ManifestItem> items = {}) {
  return ManifestStage{std::move(id), std::move(title), std::move(description), StageAction{std::move(action)},
                       std::move(items)};
}

// The URL is the origin followed by /packages/<name>, such as "<origin>/packages/gta-sa.rar". Size
// and integrity are copied from the served file's description, so they match what is on disk.
ManifestItem item(std::string_view id, const ServedFile& file, std::string_view origin, ItemCondition condition,
                  InstallStrategy::Variant strategy) {
  ManifestItem made;
  made.id = std::string(id);
  made.url = fmt::format("{}/packages/{}", origin, file.name);
  made.size = file.size;
  made.integrity = "sha256:" + file.sha256;
  made.condition = condition;
  made.strategy.value = std::move(strategy);
  return made;
}

// Serializes release, minimumLauncherVersion and the stages in that order. Each stage is written
// by the model's own stage writer, so the output is shaped the way the model reads it.
std::string write_manifest(const model::Manifest& manifest) {
  std::string out;
  support::json::ObjectWriter object(out);
  support::json::write_string(object.key("release"), manifest.release);
  support::json::write_string(object.key("minimumLauncherVersion"), manifest.minimumLauncherVersion);
  support::json::ArrayWriter stages(object.key("stages"));
  for (const auto& each : manifest.stages) model::write_manifest_stage(each, stages.element());
  return out;
}

}  // namespace

// The path comes from the build's TALVOREN_DEMO_MTA_INSTALLER definition.
std::filesystem::path default_mta_installer() { return TALVOREN_DEMO_MTA_INSTALLER; }

// Searches linearly and returns the first match, or nullptr if no file has that name.
const ServedFile* DemoPackages::find(std::string_view name) const {
  for (const auto& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

support::Result<DemoPackages> make_packages(const World& world, const Sandbox& sandbox, Ending ending,
                                            std::string_view origin, const PackageSources& sources) {
  const auto folder = sandbox.served();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return support::failure(fmt::format(text::cannot_create, support::display_path(folder), error.message()));
  DemoPackages packages;
  // The catalogue lives in the sandbox, apart from the served folder, and is filled as the
  // installers are written.
  tools::SignatureCatalog catalogue(sandbox.signature_catalogue());

  tools::write_rar(folder / "gta-sa.rar", tools::RarVersion::Rar5, entries_of(gta_files()));

  const auto installer = folder / "mta-sa-1.6-setup.exe";
  std::filesystem::copy_file(sources.mta_installer, installer, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return support::failure(fmt::format(text::cannot_copy_installer, error.message()));
  // The installer is recorded before any tampering, so under tampered-installer the catalogue
  // holds the untouched file while the served file has extra bytes.
  catalogue.add(installer, {.status = "Valid",
                            .thumbprint = std::string(names::MTA_SIGNER_THUMBPRINT),
                            .subject = std::string(names::MTA_SIGNER_SUBJECT),
                            .product_version = "1.6.0.22777"});
  if (ending == Ending::TamperedInstaller) {
    // Changed after signing: the digest the catalogue knows no longer matches.
    std::ofstream append(installer, std::ios::binary | std::ios::app);
    if (!(append << "tampered after signing") || !append.flush()) {
      return support::failure(fmt::format(text::cannot_change, support::display_path(installer)));
    }
  }

  if (auto written = write_bytes(folder / "talvoren-servers.xml", SERVER_LIST); !written) {
    return support::failure(written.error());
  }
  // With no package given, a ZIP is served under the .msi name. Either way the catalogue entry is
  // added after the file exists.
  if (sources.voice_msi) {
    std::filesystem::copy_file(*sources.voice_msi, folder / "talvoren-voice.msi",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return support::failure(fmt::format(text::cannot_copy_package, error.message()));
  } else {
    tools::write_zip(folder / "talvoren-voice.msi", voice_package_entries());
  }
  catalogue.add(folder / "talvoren-voice.msi", {.status = "Valid",
                                                .thumbprint = std::string(names::VOICE_SIGNER_THUMBPRINT),
                                                .subject = std::string(names::VOICE_SIGNER_SUBJECT),
                                                .product_version = "2.4.0"});
  tools::write_zip(folder / "talvoren-resources.zip", entries_of(resource_files()));

  // Describing happens after every file is written and after any tampering, so a tampered
  // installer's listed size and digest match the served bytes. Only its signature check can catch
  // the change.
  for (const char* name : {"gta-sa.rar", "mta-sa-1.6-setup.exe", "talvoren-servers.xml", "talvoren-voice.msi",
                           "talvoren-resources.zip"}) {
    auto described = describe(folder / name);
    if (!described) return support::failure(described.error());
    packages.files.push_back(std::move(*described));
  }
  // Each name looked up below was pushed by the loop above, so find never returns nullptr here.
  const auto& served = [&](std::string_view name) -> const ServedFile& { return *packages.find(name); };

  auto gta = item(names::GTA_ITEM, served("gta-sa.rar"), origin, ItemCondition::GtaMissing,
                  InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas"});
  // Only the first three game files are listed, so TrakLkup.dat is archived but left out of the
  // repository.
  gta.repository = repository_of({gta_files()[0], gta_files()[1], gta_files()[2]}, "GTA San Andreas/");
  if (ending == Ending::WrongDigest) {
    // Every digit of the real digest turned into the next one.
    std::string digits = served("gta-sa.rar").sha256;
    // Shifts each lowercase hex digit by one, wrapping 9 to a and f to 0, so "09af" becomes
    // "1ab0". Every character changes, so the listed digest can never equal the real one.
    for (char& digit : digits) digit = digit == '9' ? 'a' : digit == 'f' ? '0' : static_cast<char>(digit + 1);
    gta.integrity = "sha256:" + digits;
  }

  auto mta = item(names::MTA_ITEM, served("mta-sa-1.6-setup.exe"), origin, ItemCondition::MtaMissingOrOutdated,
                  InstallStrategy::Executable{{"/S", "/gta=${GTA_DIR}"}});
  // Ties the installer to the same thumbprint the catalogue records for it above.
  mta.authenticode = model::AuthenticodePolicy{std::string(names::MTA_SIGNER_THUMBPRINT),
                                               std::string(names::MTA_SIGNER_NAME)};

  auto server_list = item(names::SERVER_LIST_ITEM, served("talvoren-servers.xml"), origin, ItemCondition::Always,
                          InstallStrategy::Copy{"${MTA_DIR}\\MTA\\config\\talvoren-servers.xml"});
  auto voice = item(names::VOICE_ITEM, served("talvoren-voice.msi"), origin, ItemCondition::Always,
                    InstallStrategy::Msi{{"/qn", "TARGETDIR=${APP_DATA}\\voice"}});
  voice.authenticode = model::AuthenticodePolicy{std::string(names::VOICE_SIGNER_THUMBPRINT),
                                                 std::string(names::VOICE_SIGNER_NAME)};
  auto resources = item(names::RESOURCES_ITEM, served("talvoren-resources.zip"), origin, ItemCondition::Always,
                        InstallStrategy::Zip{"${MTA_RESOURCES}"});
  // An empty strip lists the resource files by their archive names, so they keep their folder
  // prefixes.
  resources.repository = repository_of(resource_files(), "");

  model::Manifest& manifest = packages.manifest;
  manifest.release = "demo-2026.12";
  manifest.minimumLauncherVersion = "1.0.0";
  // check_stage_order below validates this order, so reordering or inserting stages can make
  // make_packages fail.
  manifest.stages = {
      stage("environment", "Weryfikacja", "Wstępna weryfikacja", StageAction::InspectMta{}),
      stage("gta", "Grand Theft Auto: San Andreas", "Weryfikacja wersji gry", StageAction::ProvisionGta{}, {gta}),
      stage("mta", "Instalacja MTA:SA 1.6", "Instalacja lub aktualizacja klienta", StageAction::EnsureMta{}, {mta}),
      stage("extras", "Dodatki Talvoren", "Lista serwerów i komunikator głosowy", StageAction::ProcessItems{},
            {server_list, voice}),
      stage("resources", "Zasoby Talvoren", "Instalacja zasobów serwera", StageAction::ProcessItems{}, {resources}),
      stage("integrity", "Weryfikacja plików", "Weryfikacja integralności plików", StageAction::VerifyRepository{}),
      stage("shortcut", "Skrót na pulpicie", "Szybkie połączenie",
            StageAction::DesktopShortcut{std::string(names::SHORTCUT_NAME), std::string(names::CONNECT_URL)}),
  };

  // Reading back and comparing for equality catches any field the writer drops or the reader
  // parses differently.
  const std::string text = write_manifest(manifest);
  // The demo never serves a plan that the launcher would refuse for its own reasons.
  const auto read_back = model::read_manifest(text);
  if (!read_back) return support::failure(fmt::format(text::no_read_back, read_back.error()));
  if (*read_back != manifest) return support::failure(std::string(text::reads_back_differently));
  if (auto checked = model::check_launcher_version(manifest); !checked) return support::failure(checked.error());
  if (auto checked = model::check_stage_order(manifest); !checked) return support::failure(checked.error());

  // The envelope signs the exact text that was read back. manifest.json on disk holds that same
  // text unsigned, each with a trailing newline.
  packages.envelope = world.signer.envelope(text) + "\n";
  if (auto written = write_bytes(folder / "manifest.json", text + "\n"); !written) return support::failure(written.error());
  return packages;
}

}  // namespace talvoren::demo
