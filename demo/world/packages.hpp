#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.hpp"
#include "support/result.hpp"
#include "world/endings.hpp"
#include "world/sandbox.hpp"
#include "world/world.hpp"

namespace talvoren::demo {

// What the demo's manifest names, for the people and tests that look at the outcome.
namespace names {
inline constexpr std::string_view GTA_ITEM = "gta-sa";
inline constexpr std::string_view MTA_ITEM = "mta-sa-1.6";
inline constexpr std::string_view SERVER_LIST_ITEM = "talvoren-servers";
inline constexpr std::string_view VOICE_ITEM = "talvoren-voice";
inline constexpr std::string_view RESOURCES_ITEM = "talvoren-resources";
inline constexpr std::string_view SHORTCUT_NAME = "Talvoren RP";
inline constexpr std::string_view CONNECT_URL = "mtasa://127.0.0.1:22003";
// The signers of the demo's installer and MSI package, as the powershell.exe stand-in reports them.
inline constexpr std::string_view MTA_SIGNER_THUMBPRINT =
    "53506866FA45C04B826CCBBF34A318DC4D2271916726A6CD9DDB00D1A49BECB6";
inline constexpr std::string_view MTA_SIGNER_SUBJECT = "CN=Multi Theft Auto, O=Multi Theft Auto, L=Amsterdam, C=NL";
inline constexpr std::string_view MTA_SIGNER_NAME = "Multi Theft Auto";
inline constexpr std::string_view VOICE_SIGNER_THUMBPRINT =
    "9395FD9E0B31F9749ABF76306393F81FE09AA49773066A4E70E3D0AD8937CB64";
inline constexpr std::string_view VOICE_SIGNER_SUBJECT = "CN=Talvoren Sp. z o.o., O=Talvoren, L=Kraków, C=PL";
inline constexpr std::string_view VOICE_SIGNER_NAME = "Talvoren";
}  // namespace names

// This machine's build of the demo MTA:SA installer.
std::filesystem::path default_mta_installer();

// One file the server serves under /packages/<name>.
struct ServedFile {
  std::string name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

struct DemoPackages {
  std::vector<ServedFile> files;
  model::Manifest manifest;
  std::string envelope;  // the signed manifest, as /manifest.json serves it

  const ServedFile* find(std::string_view name) const;
};

// Where the served programs come from. The defaults serve this machine's launcher; a Windows
// launcher under Wine needs the Windows build of the installer and a real Windows Installer package.
struct PackageSources {
  // The demo MTA:SA installer served as "mta-sa-1.6-setup.exe".
  std::filesystem::path mta_installer = default_mta_installer();
  // A Windows Installer package served as the MSI item; none: the ZIP the msiexec.exe stand-in
  // installs.
  std::optional<std::filesystem::path> voice_msi;
};

// Writes the packages into the sandbox's served folder, the signature catalogue of its installers
// and the manifest that names them below `origin` ("https://127.0.0.1:<port>"), signed with the
// world's key. Sizes and digests are those of the files written; the ending changes what is
// listed or served, never the rest.
support::Result<DemoPackages> make_packages(const World& world, const Sandbox& sandbox, Ending ending,
                                            std::string_view origin, const PackageSources& sources = {});

}  // namespace talvoren::demo
