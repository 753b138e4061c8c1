#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::infrastructure {

// Unpacks a ZIP archive into `target`, refusing every entry name that could lead outside it.
support::Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);
// The same for a private copy of an archive; messages name the archive as `shown_as`, the file the
// user knows, never the copy.
support::Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                            const std::filesystem::path& shown_as);

// Unpacks a RAR archive whose entries all lie in the top folder `strip_prefix`; that folder is
// removed from every path. Links of any kind are refused.
support::Status extract_rar(const std::filesystem::path& archive, const std::filesystem::path& target,
                            std::string_view strip_prefix);

// Where a RAR entry goes below the extraction folder: its components after the top folder
// `strip_prefix` (compared without regard to ASCII case), joined; empty for the top folder
// itself. Every other name, and every component that is not a plain name, fails.
support::Result<std::filesystem::path> rar_entry_path(std::string_view name, std::string_view strip_prefix);

}  // namespace talvoren::infrastructure
