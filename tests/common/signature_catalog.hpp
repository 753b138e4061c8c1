#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace talvoren::testing {

// What the stand-in powershell.exe answers about one file's content.
struct CatalogEntry {
  std::string status = "Valid";
  std::string thumbprint;
  std::string subject;
  std::optional<std::string> product_version;
};

// The signature catalogue the stand-in powershell.exe reads (TALVOREN_SIGNATURE_CATALOG).
// Every change rewrites the file at once.
class SignatureCatalog {
 public:
  // Writes an empty catalogue at `file`.
  explicit SignatureCatalog(std::filesystem::path file);

  // Lists `signed_file` by the SHA-256 of its content as it is now.
  void add(const std::filesystem::path& signed_file, const CatalogEntry& entry);

  const std::filesystem::path& path() const { return file_; }

 private:
  void write() const;
  std::filesystem::path file_;
  std::map<std::string, CatalogEntry> entries_;
};

// The folder of the stand-in programs (powershell.exe and the others), to put first on PATH.
std::filesystem::path demo_bin_directory();

}  // namespace talvoren::testing
