#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talvoren::model {

// The installation plan the launcher fetches, signed, from its server: plain data, read once and
// never changed. Reading checks only the JSON shape and types; the rules in rules.hpp and the steps
// that use a value check the rest. Field names are the JSON keys.

// When an item applies: always, only while GTA:SA is missing, or only while MTA:SA is missing or
// not a compatible 1.6. The default is Always.
enum class ItemCondition { Always, GtaMissing, MtaMissingOrOutdated };

// The signer a downloaded installer must carry; required for executable and msi items.
struct AuthenticodePolicy {
  std::string certificateSha256;  // the signer certificate's SHA-256 thumbprint, hexadecimal
  std::string subjectContains;    // a text the certificate's subject must contain
  bool operator==(const AuthenticodePolicy&) const = default;
};

// A file that must be present and intact once its item is installed (zip, rar and copy items).
struct RepositoryFile {
  std::string path;  // relative to the item's resolved destination
  std::uint64_t size = 0;
  std::string integrity;  // "sha256:" and the hexadecimal digest
  bool operator==(const RepositoryFile&) const = default;
};

// How a download is installed. A destination is a path placeholder with an optional relative
// rest: the folder an archive is extracted into, or the path a copied file is written to.
// Installer arguments may hold placeholders too; they are expanded before the run.
struct InstallStrategy {
  struct Zip {
    std::string destination;
    bool operator==(const Zip&) const = default;
  };
  struct Rar {
    std::string destination;
    std::string stripPrefix;  // the archive's single top-level folder, removed on extraction
    bool operator==(const Rar&) const = default;
  };
  struct Copy {
    std::string destination;
    bool operator==(const Copy&) const = default;
  };
  // An installer program; the MTA:SA installer of an ensure_mta stage runs elevated.
  struct Executable {
    std::vector<std::string> arguments;
    bool operator==(const Executable&) const = default;
  };
  // A Windows Installer package, installed by msiexec.
  struct Msi {
    std::vector<std::string> arguments;
    bool operator==(const Msi&) const = default;
  };
  using Variant = std::variant<Zip, Rar, Copy, Executable, Msi>;

  Variant value;
  bool operator==(const InstallStrategy&) const = default;
};

// What the workflow does in a stage. A manifest opens with InspectMta, ProvisionGta and EnsureMta,
// in this order.
struct StageAction {
  // Inspects the computer and reports the MTA:SA it found.
  struct InspectMta {
    bool operator==(const InspectMta&) const = default;
  };
  // Installs the stage's gta_missing item unless GTA:SA or MTA:SA is already there.
  struct ProvisionGta {
    bool operator==(const ProvisionGta&) const = default;
  };
  // Installs the stage's mta_missing_or_outdated item unless a compatible MTA:SA is there.
  struct EnsureMta {
    bool operator==(const EnsureMta&) const = default;
  };
  // Installs the stage's items whose condition holds.
  struct ProcessItems {
    bool operator==(const ProcessItems&) const = default;
  };
  // Checks the repository files of every item of the manifest.
  struct VerifyRepository {
    bool operator==(const VerifyRepository&) const = default;
  };
  struct DesktopShortcut {
    std::string name;         // the shortcut file's name on the desktop
    std::string connect_url;  // the server address the shortcut opens
    bool operator==(const DesktopShortcut&) const = default;
  };
  using Variant =
      std::variant<InspectMta, ProvisionGta, EnsureMta, ProcessItems, VerifyRepository, DesktopShortcut>;

  Variant value;
  bool operator==(const StageAction&) const = default;
};

// One downloadable package.
struct ManifestItem {
  std::string id;   // named in the item's messages and its download's file name
  std::string url;  // must be HTTPS
  std::uint64_t size = 0;  // the exact size of the download in bytes
  std::string integrity;   // "sha256:" and the hexadecimal digest of the download
  ItemCondition condition = ItemCondition::Always;
  InstallStrategy strategy;
  std::optional<AuthenticodePolicy> authenticode;  // none: JSON null or absent
  std::vector<RepositoryFile> repository;
  bool operator==(const ManifestItem&) const = default;
};

// One step of the plan; the page shows it as one row of its stage list.
struct ManifestStage {
  // The progress records' stageId; "resources" names the stage of the server's resources.
  std::string id;
  std::string title;        // the heading of every progress record of the stage
  std::string description;  // the detail of the stage's first ("checking") record
  StageAction action;
  std::vector<ManifestItem> items;  // their sizes, selected or not, are the stage's totalBytes
  bool operator==(const ManifestStage&) const = default;
};

struct Manifest {
  std::string release;                 // a label, only passed on to the page
  std::string minimumLauncherVersion;  // SemVer; an older launcher refuses the plan
  std::vector<ManifestStage> stages;   // run in this order
  bool operator==(const Manifest&) const = default;
};

}  // namespace talvoren::model
