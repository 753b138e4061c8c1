#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/result.hpp"

namespace talvoren::platform {

// An open file. Errors are the system's display text ("... (os error N)").
class File {
 public:
  // Opens an existing file for reading; others may read, write and delete it meanwhile.
  static support::Result<File> open_for_reading(const std::filesystem::path& path);
  // Opens for writing, creating the file when missing and emptying it when present.
  static support::Result<File> create_for_writing(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // The length from the open file's metadata.
  support::Result<std::uint64_t> size() const;
  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  support::Result<std::size_t> read(std::span<std::byte> buffer);
  support::Status write_all(std::span<const std::byte> data);

  enum class SeekFrom { Start, Current, End };
  // Moves the position; the new position from the start.
  support::Result<std::uint64_t> seek(std::int64_t offset, SeekFrom from);

  // Closes now and reports what closing reports; the destructor closes silently.
  support::Status close();

 private:
  static support::Result<File> open_path(const std::filesystem::path& path, int flags);
  explicit File(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace talvoren::platform
