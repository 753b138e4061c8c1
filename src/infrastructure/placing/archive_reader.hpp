#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/file.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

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
