#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talvoren::model {

enum class ItemCondition { Always, GtaMissing, MtaMissingOrOutdated };

struct AuthenticodePolicy {
  std::string certificateSha256;
  std::string subjectContains;
  bool operator==(const AuthenticodePolicy&) const = default;
};

struct RepositoryFile {
  std::string path;
  std::uint64_t size = 0;
  std::string integrity;
  bool operator==(const RepositoryFile&) const = default;
};

struct InstallStrategy {
  struct Zip {
    std::string destination;
    bool operator==(const Zip&) const = default;
  };
  struct Rar {
    std::string destination;
    std::string stripPrefix;
    bool operator==(const Rar&) const = default;
  };
  struct Copy {
    std::string destination;
    bool operator==(const Copy&) const = default;
  };
  struct Executable {
    std::vector<std::string> arguments;
    bool operator==(const Executable&) const = default;
  };
  struct Msi {
    std::vector<std::string> arguments;
    bool operator==(const Msi&) const = default;
  };
  using Variant = std::variant<Zip, Rar, Copy, Executable, Msi>;

  Variant value;
  bool operator==(const InstallStrategy&) const = default;
};

struct StageAction {
  struct InspectMta {
    bool operator==(const InspectMta&) const = default;
  };
  struct ProvisionGta {
    bool operator==(const ProvisionGta&) const = default;
  };
  struct EnsureMta {
    bool operator==(const EnsureMta&) const = default;
  };
  struct ProcessItems {
    bool operator==(const ProcessItems&) const = default;
  };
  struct VerifyRepository {
    bool operator==(const VerifyRepository&) const = default;
  };
  struct DesktopShortcut {
    std::string name;
    std::string connect_url;
    bool operator==(const DesktopShortcut&) const = default;
  };
  using Variant =
      std::variant<InspectMta, ProvisionGta, EnsureMta, ProcessItems, VerifyRepository, DesktopShortcut>;

  Variant value;
  bool operator==(const StageAction&) const = default;
};

struct ManifestItem {
  std::string id;
  std::string url;
  std::uint64_t size = 0;
  std::string integrity;
  ItemCondition condition = ItemCondition::Always;
  InstallStrategy strategy;
  std::optional<AuthenticodePolicy> authenticode;
  std::vector<RepositoryFile> repository;
  bool operator==(const ManifestItem&) const = default;
};

struct ManifestStage {
  std::string id;
  std::string title;
  std::string description;
  StageAction action;
  std::vector<ManifestItem> items;
  bool operator==(const ManifestStage&) const = default;
};

struct Manifest {
  std::string release;
  std::string minimumLauncherVersion;
  std::vector<ManifestStage> stages;
  bool operator==(const Manifest&) const = default;
};

}  // namespace talvoren::model
