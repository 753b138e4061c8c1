#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports.hpp"
#include "application/records.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// Certificates the item downloads trust in place of the system's roots (tests and the demo);
// none trusts the system's roots.
using TrustedCertificates = std::optional<std::string>;

// Downloads the item's URL into a new temporary file of `downloads_dir`, checking the size while
// the data arrives, testing `cancel` on every piece and sending "downloading" records (at most
// one per 100 ms, plus the one for the completing piece). Answers the finished file's path; a
// failure after the file was created removes it.
support::Result<std::filesystem::path> download_item(const std::filesystem::path& downloads_dir,
                                                     const model::ManifestStage& stage,
                                                     const model::ManifestItem& item,
                                                     application::ItemProgressContext context,
                                                     const std::atomic<bool>& cancel,
                                                     application::InstallationEvents& events,
                                                     const TrustedCertificates& trusted_certificates);

// The "downloading" record for `downloaded` bytes, `seconds` after the body began.
application::ProgressUpdate downloading_record(const model::ManifestStage& stage,
                                               const model::ManifestItem& item,
                                               application::ItemProgressContext context,
                                               std::uint64_t downloaded, double seconds);

// "talvoren-<process id>-<nanoseconds since 1970>-<sanitized id>.<extension of the strategy>".
std::string download_file_name(std::uint32_t process_id, std::uint64_t unix_nanoseconds,
                               const model::ManifestItem& item);

// The id of the process that made a temporary download of this name; none for any other name.
std::optional<std::uint32_t> download_file_owner(std::string_view name);

// Removes the temporary downloads of launcher processes that no longer run; nothing else in the
// folder is touched, and a folder that cannot be read is left as it is.
void remove_stale_downloads(const std::filesystem::path& downloads_dir);

}  // namespace talvoren::infrastructure
