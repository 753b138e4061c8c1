#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/os_error.hpp"
#include "support/handle.hpp"

namespace talvoren::platform {

namespace detail {
// Frees an open file's OS handle; the one definition every owner of such a handle here uses.
int close_descriptor(int descriptor) noexcept;
using Descriptor = support::Handle<int, close_descriptor, -1>;
}  // namespace detail

// An open file.
class File {
 public:
  // Opens an existing file for reading; others may read, write and delete it meanwhile.
  static OsResult<File> open_for_reading(const std::filesystem::path& path);
  // Opens for writing, creating the file when missing and emptying it when present.
  static OsResult<File> create_for_writing(const std::filesystem::path& path);
  // Creates a new file for writing that only this user may open; fails when anything of that
  // name exists already, a link included.
  static OsResult<File> create_private(const std::filesystem::path& path);
  // Creates a new file and opens it for writing, shared like every open here; fails when
  // anything of that name exists already.
  static OsResult<File> create_new(const std::filesystem::path& path);

  // The length from the open file's metadata.
  OsResult<std::uint64_t> size() const;
  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  OsResult<std::size_t> read(std::span<std::byte> buffer);
  OsResult<void> write_all(std::span<const std::byte> data);

  enum class SeekFrom { Start, Current, End };
  // Moves the position; the new position from the start.
  OsResult<std::uint64_t> seek(std::int64_t offset, SeekFrom from);

  // Hands what was written to the disk before returning (FlushFileBuffers).
  OsResult<void> flush_to_disk();

  // Closes now and reports what closing reports; the destructor closes silently.
  OsResult<void> close();

 private:
  static OsResult<File> open_path(const std::filesystem::path& path, int flags, unsigned mode = 0666);
  explicit File(int descriptor) : descriptor_(descriptor) {}
  detail::Descriptor descriptor_;
};

// The whole content of the file at `path`: opened for reading, read to its end. A folder fails
// with the system's answer to reading it.
inline OsResult<std::string> read_whole_file(const std::filesystem::path& path) {
  auto file = File::open_for_reading(path);
  if (!file) {
    return std::unexpected(file.error());
  }
  std::string content;
  std::byte buffer[16 * 1024];
  for (;;) {
    const auto count = file->read(buffer);
    if (!count) {
      return std::unexpected(count.error());
    }
    if (*count == 0) {
      return content;
    }
    content.append(reinterpret_cast<const char*>(buffer), *count);
  }
}

}  // namespace talvoren::platform
