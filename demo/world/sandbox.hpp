#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace talvoren::demo {

// The folders a demo run lives in, so that it never touches the user's own files: the registry
// hives, the local application data, a user profile with its Desktop, both program-files folders,
// the web view's data, and the files the demo server serves. All below one root in the build tree.
class Sandbox {
 public:
  explicit Sandbox(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path registry() const { return root_ / "registry"; }
  std::filesystem::path local_app_data() const { return root_ / "AppData" / "Local"; }
  std::filesystem::path profile() const { return root_ / "Users" / "player"; }
  std::filesystem::path desktop() const { return profile() / "Desktop"; }
  std::filesystem::path program_files() const { return root_ / "Program Files"; }
  std::filesystem::path program_files_x86() const { return root_ / "Program Files (x86)"; }
  std::filesystem::path web_view_data() const { return root_ / "web-view"; }
  // What the demo server serves, and the signature catalogue of its installers.
  std::filesystem::path served() const { return root_ / "served"; }
  std::filesystem::path signature_catalogue() const { return root_ / "signature-catalogue.json"; }
  // The launcher's temporary downloads.
  std::filesystem::path downloads() const { return local_app_data() / "Talvoren" / "downloads"; }

  // The variables a launcher runs with in this sandbox, PATH led by the stand-in programs.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // Creates the folders; `fresh` empties the root first, else what an earlier run left stays.
  // A folder with other content that is not a sandbox is refused, never emptied.
  support::Status create(bool fresh) const;

  // environment() as NAME=VALUE lines, for scripts (some names, like ProgramFiles(x86), are no
  // shell identifiers, so scripts hand them to env(1)).
  support::Status write_environment_file(const std::filesystem::path& file) const;

 private:
  std::filesystem::path root_;
};

// The folder of the stand-in programs (powershell.exe, msiexec.exe, pkexec).
std::filesystem::path stand_in_folder();

}  // namespace talvoren::demo
