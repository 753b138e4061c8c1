/*
 * Walks a RAR 5 archive's block headers in sequence, starting just past a signature that must sit
 * at the very start of the file. Each step reads the CRC32 and size, then the whole header, then
 * skips the block's data to reach the next header. For each file header it scans the extra area
 * for a redirection record and appends one value, so the list lines up with the file entries. The
 * first header that fails a check ends the walk.
 */
#include "infrastructure/placing/rar5_headers.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "infrastructure/placing/archive_bytes.hpp"

namespace talvoren::infrastructure {
namespace {

// A RAR 5 variable-length integer at `at` in `bytes`; none when it runs past the end or 64 bits.
std::optional<std::uint64_t> read_vint(std::span<const std::byte> bytes, std::size_t& at) {
  // Takes seven bits per byte, lowest group first, while the top bit is set: bytes 0x85 0x01 give
  // 5 + 1 * 128 = 133. At most ten bytes are read.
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

}  // namespace

std::vector<Rar5Redirection> rar5_redirections(platform::File& file, std::uint64_t file_size) {
  constexpr std::string_view signature{"Rar!\x1A\x07\x01\x00", 8};
  constexpr std::uint64_t file_header = 2, encryption_header = 4, end_header = 5;
  constexpr std::uint64_t has_extra = 0x01, has_data = 0x02;
  constexpr std::uint64_t redirection_record = 5, junction = 3, file_copy = 5;
  constexpr std::uint64_t largest_header = 2 * 1024 * 1024;  // the format's own limit

  std::vector<Rar5Redirection> redirections;
  std::array<std::byte, 8> start{};
  // A file shorter than the signature, or one starting with anything else, gives an empty list.
  if (!read_at(file, 0, start) ||
      std::memcmp(start.data(), signature.data(), signature.size()) != 0) {
    return redirections;
  }
  std::uint64_t position = signature.size();
  std::vector<std::byte> header;
  for (;;) {
    // CRC32, then the header's size as a variable-length integer of at most 3 bytes.
    std::array<std::byte, 7> lead{};
    if (!read_at(file, position, lead)) {
      return redirections;
    }
    // The size starts after the 4 CRC bytes. A size longer than the 3 remaining lead bytes does
    // not end within lead, so read_vint gives none and the walk stops.
    std::size_t at = 4;
    const auto size = read_vint(lead, at);
    // A header that runs past the end cannot be read: no buffer of the size it claims.
    if (!size || *size == 0 || *size > largest_header ||
        *size > file_size - std::min(file_size, position + at)) {
      return redirections;
    }
    header.resize(static_cast<std::size_t>(*size));
    if (!read_at(file, position + at, header)) {
      return redirections;
    }
    std::size_t field = 0;
    const auto type = read_vint(header, field);
    const auto flags = read_vint(header, field);
    // An absent extra or data area counts as size zero.
    const std::optional<std::uint64_t> none{0};
    const auto extra_size = flags && (*flags & has_extra) != 0 ? read_vint(header, field) : none;
    const auto data_size = flags && (*flags & has_data) != 0 ? read_vint(header, field) : none;
    // The extra-size check keeps the subtraction below from wrapping. An encryption header means
    // the headers after it are encrypted, and an end header closes the archive.
    if (!type || !flags || !extra_size || !data_size || *extra_size > header.size() ||
        *type == encryption_header || *type == end_header) {
      return redirections;
    }
    if (*type == file_header) {
      Rar5Redirection found = Rar5Redirection::None;
      // The extra area is the header's last extra_size bytes. Each record there holds its size,
      // then its type and data within that size.
      std::size_t record = header.size() - static_cast<std::size_t>(*extra_size);
      while (record < header.size()) {
        std::size_t inside = record;
        const auto record_size = read_vint(header, inside);
        if (!record_size || *record_size > header.size() - inside) {
          break;
        }
        const std::size_t record_end = inside + static_cast<std::size_t>(*record_size);
        // Reading through a span cut at record_end keeps a truncated type or redirection value
        // from running into the next record.
        const auto record_type = read_vint(std::span(header).first(record_end), inside);
        if (record_type && *record_type == redirection_record) {
          const auto redirection = read_vint(std::span(header).first(record_end), inside);
          if (redirection && *redirection == junction) {
            found = Rar5Redirection::Junction;
          } else if (redirection && *redirection == file_copy) {
            found = Rar5Redirection::FileCopy;
          }
        }
        record = record_end;
      }
      // Even a file header without a recognised redirection adds None, keeping positions aligned
      // with file entries.
      redirections.push_back(found);
    }
    const std::uint64_t next = position + at + *size + *data_size;
    // Stops when the data size or the next position exceeds the largest signed 64-bit offset, or
    // when the sum wraps below the current position.
    if (*data_size > std::numeric_limits<std::int64_t>::max() || next < position ||
        next > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return redirections;
    }
    position = next;
  }
}

}  // namespace talvoren::infrastructure
