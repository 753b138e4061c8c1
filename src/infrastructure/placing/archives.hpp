#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// Unpacks a ZIP archive into `target`, refusing every entry name that could lead outside it.
support::Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

// Unpacks a RAR archive whose entries all lie in the top folder `strip_prefix`; that folder is
// removed from every path. Links of any kind are refused.
support::Status extract_rar(const std::filesystem::path& archive, const std::filesystem::path& target,
                            std::string_view strip_prefix);

// Where a RAR entry goes below the extraction folder: its components after the top folder
// `strip_prefix` (compared without regard to ASCII case), joined; empty for the top folder
// itself. Every other name, and every component that is not a plain name, fails.
support::Result<std::filesystem::path> rar_entry_path(std::string_view name, std::string_view strip_prefix);

// The platform's archive readers (libarchive), reading entries in archive order from a file
// opened by us. Entry data is streamed; no entry is held in memory whole.
class ArchiveReader {
 public:
  enum class Format { Zip, Rar };

  // A ZIP entry's name and folder type are those stored in the archive (the name at its whole
  // length, a NUL in it included), and the data of a ZIP symbolic link is its stored text; a ZIP
  // entry that is encrypted fails to be read.
  struct Entry {
    std::string name;  // UTF-8, as the reader decodes it
    bool directory = false;
    bool link = false;  // symbolic link, junction or hard link
  };

  // Reads the archive's headers far enough to know the format; errors are the reader's text.
  static support::Result<ArchiveReader> open(platform::File file, Format format);

  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader();

  // The next entry's header; none after the last one.
  support::Result<std::optional<Entry>> next_entry();
  // Passes over the current entry's data.
  support::Status skip_data();
  // Writes the current entry's data to `output`. Write errors are the system's text.
  support::Status extract_data(platform::File& output);

 private:
  struct State;
  explicit ArchiveReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace talvoren::infrastructure
