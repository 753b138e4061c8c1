#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file.hpp"

namespace talvoren::infrastructure {

// What a RAR 5 file entry's redirection record makes of it, where libarchive 3.6 does not say.
enum class Rar5Redirection { None, Junction, FileCopy };

// A file entry's header as the launcher reads it itself, besides libarchive.
struct RarFileHeader {
  // Where the entry's data starts: where libarchive stands once it has read the header.
  std::uint64_t data_offset = 0;
  bool stored = false;  // the data is not compressed
  std::optional<std::uint32_t> crc32{};
  std::optional<std::array<std::byte, 32>> blake2sp{};  // RAR 5's hash record
  Rar5Redirection redirection = Rar5Redirection::None;
};

// libarchive 3.6 reads a RAR 5 junction as an ordinary folder and a file copy (a reference to
// an identical earlier file) as an empty file, and checks no checksum of stored data. This walks
// the archive's headers (RAR 4 or RAR 5, after a self-extractor's program as libarchive finds
// it), which are not compressed, and answers for each file entry in order. A header it cannot
// follow ends the walk; the reader then reports that archive's fault itself.
std::vector<RarFileHeader> rar_file_headers(platform::File& file, std::uint64_t file_size);

}  // namespace talvoren::infrastructure
