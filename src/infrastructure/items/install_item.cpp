/*
 * Runs one item from start to end: validate_item, a cancel test, download_item into
 * app_data_dir/downloads, then install_downloaded_item on the result. A TemporaryFile removes the
 * download afterwards. The cancel flag is tested here only once, before the download; after that
 * it is handed to download_item.
 */
#include "infrastructure/items/install_item.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "application/state.hpp"
#include "infrastructure/checking/item_fields.hpp"
#include "infrastructure/installing/install_step.hpp"

namespace talvoren::infrastructure {
namespace {

constexpr std::string_view downloads_folder = "downloads";

// Removes the finished download however the install step ends.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  // Removal errors are swallowed so the destructor never throws, and a file that is already gone
  // causes no error.
  ~TemporaryFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // Copies are deleted so that each path is removed by exactly one owner.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

support::Status install_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                             const application::InstallLocations& locations,
                             application::ItemProgressContext context, const std::atomic<bool>& cancel,
                             std::shared_ptr<application::InstallationEvents> events,
                             const TrustedCertificates& trusted_certificates) {
  if (auto valid = validate_item(item); !valid) {
    return valid;
  }
  if (cancel.load()) {
    return support::failure(std::string(application::cancelled_text));
  }
  const auto downloaded = download_item(locations.app_data_dir / downloads_folder, stage, item, context, cancel,
                                        *events, trusted_certificates);
  if (!downloaded) {
    return support::failure(downloaded.error());
  }
  // The file is wrapped only after a successful download, so a failed download removes nothing,
  // and every return after this point deletes the file.
  const TemporaryFile file(*downloaded);
  return install_downloaded_item(stage, item, locations, file.path(), context, std::move(events));
}

}  // namespace talvoren::infrastructure
