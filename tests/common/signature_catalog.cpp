#include "common/signature_catalog.hpp"

#include <stdexcept>

#include "common/temp_dir.hpp"
#include "infrastructure/artifacts/integrity.hpp"
#include "support/hex.hpp"
#include "support/json.hpp"

namespace talvoren::testing {

SignatureCatalog::SignatureCatalog(std::filesystem::path file) : file_(std::move(file)) { write(); }

void SignatureCatalog::add(const std::filesystem::path& signed_file, const CatalogEntry& entry) {
  const auto digest = infrastructure::file_sha256(signed_file);
  if (!digest) {
    throw std::runtime_error(digest.error());
  }
  entries_.insert_or_assign(support::encode_hex(*digest), entry);
  write();
}

void SignatureCatalog::write() const {
  namespace json = support::json;
  std::string out;
  {
    json::ObjectWriter catalogue(out);
    for (const auto& [digest, entry] : entries_) {
      json::ObjectWriter fields(catalogue.key(digest));
      json::write_string(fields.key("status"), entry.status);
      json::write_string(fields.key("thumbprint"), entry.thumbprint);
      json::write_string(fields.key("subject"), entry.subject);
      if (entry.product_version) {
        json::write_string(fields.key("productVersion"), *entry.product_version);
      }
    }
  }
  write_file(file_, out);
}

std::filesystem::path demo_bin_directory() { return TALVOREN_DEMO_BIN_DIR; }

}  // namespace talvoren::testing
