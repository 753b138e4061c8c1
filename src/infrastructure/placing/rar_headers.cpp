/*
 * Reads, beside libarchive, the header of every file entry in a RAR 4 or RAR 5 archive, including
 * one appended to a self-extracting program. find_signature locates the archive and its format.
 * walk_rar4 or walk_rar5 then steps from block to block, jumping over data with advance, and
 * appends a RarFileHeader per file header in order. The RAR 5 walk leaves each file header's later
 * fields and extra records to read_rar5_file_fields. A header that cannot be followed ends the
 * walk, and the entries found before it are kept.
 */
#include "infrastructure/placing/rar_headers.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "infrastructure/placing/archive_bytes.hpp"

namespace talvoren::infrastructure {
namespace {

constexpr std::string_view rar5_signature{"Rar!\x1A\x07\x01\x00", 8};
constexpr std::string_view rar4_signature{"Rar!\x1A\x07\x00", 7};

bool starts_with(std::span<const std::byte> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Assembles `count` bytes from `at`, least significant first, so bytes 0x34 0x12 with count 2 give
// 0x1234. The caller must keep them within `bytes`.
std::uint32_t read_le(std::span<const std::byte> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= std::to_integer<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
  }
  return value;
}

// A RAR 5 variable-length integer at `at` in `bytes`; none when it runs past the end or 64 bits.
std::optional<std::uint64_t> read_vint(std::span<const std::byte> bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
    const auto byte = std::to_integer<std::uint64_t>(bytes[at++]);
    value |= (byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

// Where the signature begins in the file, and whether it introduces RAR 5 rather than RAR 4.
struct Start {
  std::uint64_t offset = 0;
  bool rar5 = false;
};

// The signature at the start or, in a self-extractor (a Windows or ELF program), at the first
// 16-byte boundary that holds one within the first 512 KiB, where libarchive looks for it.
std::optional<Start> find_signature(platform::File& file, std::uint64_t file_size) {
  constexpr std::uint64_t program_limit = 512 * 1024;
  std::array<std::byte, 8> start{};
  // A file shorter than 8 bytes is read and compared only as far as it goes, so the signature
  // tests below fail instead of reading past it.
  if (!read_at(file, 0, std::span(start).first(std::min<std::size_t>(start.size(), file_size)))) {
    return std::nullopt;
  }
  const auto lead = std::span(start).first(std::min<std::size_t>(start.size(), file_size));
  // A file that does not begin as a Windows or ELF program is an archive only when a signature
  // stands at offset zero.
  if (!starts_with(lead, "MZ") && !starts_with(lead, "\x7F" "ELF")) {
    if (starts_with(lead, rar5_signature) || starts_with(lead, rar4_signature)) {
      return Start{0, starts_with(lead, rar5_signature)};
    }
    return std::nullopt;
  }
  // The eight bytes beyond the limit let a signature beginning at the last boundary inside it be
  // compared in full.
  std::vector<std::byte> program(static_cast<std::size_t>(std::min(file_size, program_limit + 8)));
  if (!read_at(file, 0, program)) {
    return std::nullopt;
  }
  for (std::size_t at = 0; at < program.size(); at += 16) {
    const auto here = std::span(program).subspan(at);
    if (starts_with(here, rar5_signature) || starts_with(here, rar4_signature)) {
      return Start{at, starts_with(here, rar5_signature)};
    }
  }
  return std::nullopt;
}

// `position` + `size` when that stays a file offset libarchive can reach.
std::optional<std::uint64_t> advance(std::uint64_t position, std::uint64_t size) {
  // The check is written as a subtraction so that it cannot itself wrap. For example, a size of
  // 2^63 fails at once.
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (size > largest || position > largest - size) {
    return std::nullopt;
  }
  return position + size;
}

// The fields of a RAR 5 file header after its data size, and its extra records.
bool read_rar5_file_fields(std::span<const std::byte> header, std::size_t field,
                           std::uint64_t extra_size, RarFileHeader& found) {
  constexpr std::uint64_t has_time = 0x02, has_crc = 0x04;
  constexpr std::uint64_t hash_record = 2, redirection_record = 5;
  constexpr std::uint64_t blake2sp = 0, junction = 3, file_copy = 5;
  const auto flags = read_vint(header, field);
  if (!flags || !read_vint(header, field) || !read_vint(header, field)) {  // unpacked size, attributes
    return false;
  }
  // A set time flag means a 4-byte modification time, which is skipped. The CRC test below
  // compares `field` with the header's size, which also catches a skip past the end.
  if ((*flags & has_time) != 0) {
    field += 4;
  }
  if ((*flags & has_crc) != 0) {
    if (field > header.size() || header.size() - field < 4) {
      return false;
    }
    found.crc32 = read_le(header, field, 4);
    field += 4;
  }
  const auto compression = read_vint(header, field);
  if (!compression) {
    return false;
  }
  // The method sits in bits 7 to 9 of the compression information, and zero means stored. For 0x80
  // the method is 1, so the data is compressed.
  found.stored = ((*compression >> 7) & 0x07) == 0;

  // Records fill the header's last extra_size bytes, which the caller has checked fit. A record
  // whose size overruns the header stops the scan, yet the fields read so far are still returned
  // as success.
  std::size_t record = header.size() - static_cast<std::size_t>(extra_size);
  while (record < header.size()) {
    std::size_t inside = record;
    const auto record_size = read_vint(header, inside);
    if (!record_size || *record_size > header.size() - inside) {
      break;
    }
    const std::size_t record_end = inside + static_cast<std::size_t>(*record_size);
    const auto bytes = header.first(record_end);
    const auto record_type = read_vint(bytes, inside);
    if (record_type && *record_type == redirection_record) {
      const auto redirection = read_vint(bytes, inside);
      if (redirection && *redirection == junction) {
        found.redirection = Rar5Redirection::Junction;
      } else if (redirection && *redirection == file_copy) {
        found.redirection = Rar5Redirection::FileCopy;
      }
    } else if (record_type && *record_type == hash_record) {
      const auto hash = read_vint(bytes, inside);
      std::array<std::byte, 32> digest{};
      // Only a BLAKE2sp hash whose record holds at least 32 bytes after the hash type is kept.
      // Other hash types leave the field empty.
      if (hash && *hash == blake2sp && record_end - inside >= digest.size()) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(inside), digest.size(), digest.begin());
        found.blake2sp = digest;
      }
    }
    record = record_end;
  }
  return true;
}

// Starts at `position`, just past the signature. Each block is a CRC32, the header size, the
// header itself, then data_size bytes of data.
void walk_rar5(platform::File& file, std::uint64_t file_size, std::uint64_t position,
               std::vector<RarFileHeader>& headers) {
  constexpr std::uint64_t file_header = 2, encryption_header = 4, end_header = 5;
  constexpr std::uint64_t has_extra = 0x01, has_data = 0x02;
  constexpr std::uint64_t largest_header = 2 * 1024 * 1024;  // the format's own limit

  std::vector<std::byte> header;
  for (;;) {
    // CRC32, then the header's size as a variable-length integer of at most 3 bytes.
    std::array<std::byte, 7> lead{};
    if (!read_at(file, position, lead)) {
      return;
    }
    std::size_t at = 4;
    const auto size = read_vint(lead, at);
    // A header that runs past the end cannot be read: no buffer of the size it claims.
    if (!size || *size == 0 || *size > largest_header ||
        *size > file_size - std::min(file_size, position + at)) {
      return;
    }
    header.resize(static_cast<std::size_t>(*size));
    if (!read_at(file, position + at, header)) {
      return;
    }
    std::size_t field = 0;
    const auto type = read_vint(header, field);
    const auto flags = read_vint(header, field);
    const std::optional<std::uint64_t> none{0};
    const auto extra_size = flags && (*flags & has_extra) != 0 ? read_vint(header, field) : none;
    const auto data_size = flags && (*flags & has_data) != 0 ? read_vint(header, field) : none;
    // The extra-size check keeps read_rar5_file_fields from starting its record scan before the
    // header's start. Encryption and end headers stop the walk.
    if (!type || !flags || !extra_size || !data_size || *extra_size > header.size() ||
        *type == encryption_header || *type == end_header) {
      return;
    }
    // An absolute offset from the file's start, so a self-extractor's program before the signature
    // is included.
    const std::uint64_t data_offset = position + at + *size;
    if (*type == file_header) {
      RarFileHeader found{.data_offset = data_offset};
      // A file header whose fields cannot be read stops the walk and is not added.
      if (!read_rar5_file_fields(header, field, *extra_size, found)) {
        return;
      }
      headers.push_back(found);
    }
    const auto next = advance(data_offset, *data_size);
    if (!next) {
      return;
    }
    position = *next;
  }
}

// No file size is passed here; the walk ends when read_at fails or a block cannot be followed.
void walk_rar4(platform::File& file, std::uint64_t position, std::vector<RarFileHeader>& headers) {
  constexpr std::uint8_t file_header = 0x74, sub_header = 0x7A, end_header = 0x7B;
  constexpr std::uint32_t long_block = 0x8000, large_sizes = 0x0100;
  constexpr std::byte stored_method{0x30};
  constexpr std::size_t fixed_file_fields = 32;

  std::vector<std::byte> header;
  for (;;) {
    // CRC16, type, flags, the header's size; then, for a block with data, the data's size.
    std::array<std::byte, 7> lead{};
    if (!read_at(file, position, lead)) {
      return;
    }
    const auto type = std::to_integer<std::uint8_t>(lead[2]);
    const std::uint32_t flags = read_le(lead, 3, 2);
    const std::size_t size = read_le(lead, 5, 2);
    // Every block is at least its 7-byte lead, so a smaller size cannot be followed and would not
    // move the walk forward.
    if (size < lead.size() || type == end_header) {
      return;
    }
    std::uint64_t data_size = 0;
    // File and sub headers carry a 4-byte data size at offset 7. With the large-sizes flag, its
    // high 32 bits follow the 32 fixed bytes, so the header then needs at least 40 bytes. Sub
    // headers are skipped, not listed.
    if (type == file_header || type == sub_header) {
      header.resize(size);
      if (size < fixed_file_fields || !read_at(file, position, header) ||
          ((flags & large_sizes) != 0 && size < fixed_file_fields + 8)) {
        return;
      }
      data_size = read_le(header, 7, 4);
      if ((flags & large_sizes) != 0) {
        data_size |= std::uint64_t{read_le(header, fixed_file_fields, 4)} << 32;
      }
      if (type == file_header) {
        // The method byte sits at offset 25 and the CRC32 at offset 16; the entry's data starts
        // right after the header.
        headers.push_back({.data_offset = position + size,
                           .stored = header[25] == stored_method,
                           .crc32 = read_le(header, 16, 4)});
      }
    } else if ((flags & long_block) != 0) {
      std::array<std::byte, 4> added{};
      if (size < lead.size() + added.size() || !read_at(file, position + lead.size(), added)) {
        return;
      }
      data_size = read_le(added, 0, 4);
    }
    const auto next = advance(position + size, data_size);
    if (!next) {
      return;
    }
    position = *next;
  }
}

}  // namespace

std::vector<RarFileHeader> rar_file_headers(platform::File& file, std::uint64_t file_size) {
  std::vector<RarFileHeader> headers;
  const auto start = find_signature(file, file_size);
  if (!start) {
    return headers;
  }
  if (start->rar5) {
    walk_rar5(file, file_size, start->offset + rar5_signature.size(), headers);
  } else {
    walk_rar4(file, start->offset + rar4_signature.size(), headers);
  }
  return headers;
}

}  // namespace talvoren::infrastructure
