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
// An open file's OS handle: a descriptor, or on Windows a HANDLE held as an integer, whose
// INVALID_HANDLE_VALUE is -1 as well.
#ifdef _WIN32
using NativeFile = std::intptr_t;
#else
using NativeFile = int;
#endif
// Frees an open file's OS handle; the one definition every owner of such a handle here uses.
int close_descriptor(NativeFile descriptor) noexcept;
using Descriptor = support::Handle<NativeFile, close_descriptor, NativeFile{-1}>;
}  // namespace detail

// An open file.
class File {
 public:
  // Opens an existing file for reading; others may read, write and delete it meanwhile.
  static OsResult<File> open_for_reading(const std::filesystem::path& path);
  // Opens an existing file for reading and keeps it as it is while this handle lives: on Windows
  // every other open for writing or deleting fails meanwhile (a sharing violation), while reading
  // and running it still work. POSIX has no share modes: there another process of the same user
  // can still change the file.
  static OsResult<File> open_unchangeable(const std::filesystem::path& path);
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

  // Reads up to `buffer.size()` bytes from `offset`, whatever the position; 0 at or past the end.
  // Whether the position moves differs between the systems: read() and read_at() are not mixed.
  OsResult<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer);
  // Hands what was written to the disk before returning (FlushFileBuffers).
  OsResult<void> flush_to_disk();

  // Closes now and reports what closing reports; the destructor closes silently.
  OsResult<void> close();

 private:
  static OsResult<File> open_path(const std::filesystem::path& path, int flags, unsigned mode = 0666);
  explicit File(detail::NativeFile descriptor) : descriptor_(descriptor) {}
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
