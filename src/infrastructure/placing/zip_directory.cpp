/*
 * Reads a ZIP archive's central directory to list where each entry's local header lies, and reads
 * those local headers. find_zip_directory takes the recorded directory position from the last
 * usable end record or its ZIP64 record. find_directory_from then finds where the directory truly
 * starts, and the difference corrects every recorded offset for data placed before the archive.
 * zip_local_headers walks the records with that correction; read_local_header reads one header at
 * such an offset.
 */
#include "infrastructure/placing/zip_directory.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "infrastructure/placing/archive_bytes.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

// Reads from the highest byte down, so bytes 0x34 0x12 give 0x1234.
std::uint64_t little_endian(std::span<const std::byte> bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) {
    value = (value << 8) | std::to_integer<std::uint64_t>(bytes[at + i]);
  }
  return value;
}

// "PK" followed by the two bytes of a ZIP record's kind.
bool has_signature(std::span<const std::byte> bytes, std::size_t at, int third, int fourth) {
  return at + 4 <= bytes.size() && bytes[at] == std::byte{'P'} && bytes[at + 1] == std::byte{'K'} &&
         std::to_integer<int>(bytes[at + 2]) == third && std::to_integer<int>(bytes[at + 3]) == fourth;
}

// Where a ZIP's central directory is recorded to start, and its number of records.
struct ZipDirectory {
  std::uint64_t offset = 0;
  std::uint64_t records = 0;
};

// The last end record that describes one whole volume, or the ZIP64 record it points to.
std::optional<ZipDirectory> find_zip_directory(platform::File& file, std::uint64_t size) {
  // The tail covers an end record with the longest possible comment plus the ZIP64 locator just
  // before it.
  constexpr std::size_t end_size = 22, largest_comment = 0xFFFF, locator_size = 20;
  if (size < end_size) {
    return std::nullopt;
  }
  const auto tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, end_size + largest_comment + locator_size));
  const std::uint64_t tail_start = size - tail_size;
  std::vector<std::byte> tail(tail_size);
  if (!read_at(file, tail_start, tail)) {
    return std::nullopt;
  }
  // Tries every position from the last one where a whole end record fits back to the tail's start,
  // so the latest match wins. Only a record whose disk fields are both zero and whose two record
  // counts agree describes a single volume.
  for (std::size_t at = tail_size - end_size + 1; at-- > 0;) {
    const auto field = [&](std::size_t offset, std::size_t count) {
      return little_endian(tail, at + offset, count);
    };
    if (!has_signature(tail, at, 5, 6) || field(4, 2) != 0 || field(6, 2) != 0 ||
        field(8, 2) != field(10, 2)) {
      continue;
    }
    // A ZIP64 locator right before the end record gives the ZIP64 end record's absolute offset.
    // That record holds the record count at 32 and the directory offset at 48. A locator pointing
    // at anything else fails the search outright.
    if (at >= locator_size && has_signature(tail, at - locator_size, 6, 7)) {
      std::array<std::byte, 56> record{};
      if (!read_at(file, little_endian(tail, at - locator_size + 8, 8), record) ||
          !has_signature(record, 0, 6, 6)) {
        return std::nullopt;
      }
      return ZipDirectory{little_endian(record, 48, 8), little_endian(record, 32, 8)};
    }
    // Without ZIP64, the directory's offset plus size must end no later than the end record's own
    // position; otherwise earlier positions are tried.
    if (field(16, 4) + field(12, 4) <= tail_start + at) {
      return ZipDirectory{field(16, 4), field(10, 2)};
    }
  }
  return std::nullopt;
}

// The first directory record or end record at or after `from`. Data put in front of an archive
// (a self-extractor) makes every recorded offset too small by the same amount; libarchive finds
// that amount this way.
std::optional<std::uint64_t> find_directory_from(platform::File& file, std::uint64_t size, std::uint64_t from) {
  // No larger than what is left to search: most archives are far smaller than a block.
  std::vector<std::byte> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, size - std::min(size, from))));
  // Successive blocks overlap by three bytes so that a four-byte signature straddling a boundary
  // is still found. Every part holds at least four bytes, so the position always advances.
  for (std::uint64_t at = from; at + 4 <= size;) {
    const auto part =
        std::span(block).first(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at)));
    if (!read_at(file, at, part)) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i + 4 <= part.size(); ++i) {
      if (has_signature(part, i, 1, 2) || has_signature(part, i, 5, 6) || has_signature(part, i, 6, 6)) {
        return at + i;
      }
    }
    at += part.size() - 3;
  }
  return std::nullopt;
}

}  // namespace

// True only for a file of exactly 22 bytes that is an end record counting zero entries, both on
// this disk and in total.
bool is_bare_end_record(platform::File& file, std::uint64_t size) {
  constexpr std::size_t record_size = 22;
  std::array<std::byte, record_size> record{};
  if (size != record_size || !read_at(file, 0, record)) {
    return false;
  }
  const auto byte = [&record](std::size_t i) { return std::to_integer<unsigned>(record[i]); };
  return byte(0) == 'P' && byte(1) == 'K' && byte(2) == 5 &&
         byte(3) == 6 && byte(8) == 0 && byte(9) == 0 && byte(10) == 0 && byte(11) == 0;
}

std::vector<ZipLocalHeader> zip_local_headers(platform::File& file, std::uint64_t size) {
  std::vector<ZipLocalHeader> headers;
  const auto directory = find_zip_directory(file, size);
  const auto start = directory ? find_directory_from(file, size, directory->offset) : std::nullopt;
  if (!start) {
    return headers;
  }
  // The found start is never before the recorded one. For a directory recorded at 5000 but found
  // at 6000, every local header offset is raised by 1000.
  const std::uint64_t correction = *start - directory->offset;
  std::uint64_t position = *start;
  std::array<std::byte, 46> fixed{};
  std::vector<std::byte> variable;
  for (std::uint64_t record = 0; record < directory->records; ++record) {
    // A record that cannot be read whole or lacks its signature ends the walk, keeping the entries
    // gathered so far.
    if (!read_at(file, position, fixed) || !has_signature(fixed, 0, 1, 2)) {
      break;
    }
    const auto field = [&](std::size_t at, std::size_t count) { return little_endian(fixed, at, count); };
    const auto name_size = static_cast<std::size_t>(field(28, 2));
    const auto extra_size = static_cast<std::size_t>(field(30, 2));
    variable.resize(name_size + extra_size);
    if (!read_at(file, position + fixed.size(), variable)) {
      break;
    }
    constexpr std::uint64_t in_zip64 = 0xFFFFFFFF;
    std::uint64_t offset = field(42, 4);
    if (offset == in_zip64) {
      // The ZIP64 field holds the values that do not fit, in order: sizes, then the offset.
      const std::size_t before = (field(24, 4) == in_zip64 ? 8 : 0) + (field(20, 4) == in_zip64 ? 8 : 0);
      const auto extra = std::span(variable).subspan(name_size);
      // Walks the extra data's id-and-length items. A length running past the extra data stops the
      // search and leaves the 32-bit value.
      for (std::size_t at = 0; at + 4 <= extra.size();) {
        const auto length = static_cast<std::size_t>(little_endian(extra, at + 2, 2));
        if (length > extra.size() - at - 4) {
          break;
        }
        if (little_endian(extra, at, 2) == 1 && before + 8 <= length) {
          offset = little_endian(extra, at + 4 + before, 8);
          break;
        }
        at += 4 + length;
      }
    }
    constexpr std::uint64_t unix_host = 3, type_bits = 0170000, symbolic_link = 0120000;
    // Counts as a link only when the made-by host is Unix and the upper 16 bits of the external
    // attributes give a symbolic-link file type.
    const bool link = field(5, 1) == unix_host && ((field(38, 4) >> 16) & type_bits) == symbolic_link;
    const auto name = std::span(variable).first(name_size);
    headers.push_back({offset + correction, link, std::ranges::find(name, std::byte{0}) != name.end()});
    position += fixed.size() + name_size + extra_size + field(32, 2);
  }
  // Stable sorting keeps directory order among equal offsets, and unique then keeps the first
  // record at each offset. Two records pointing at one local header therefore yield one entry.
  std::stable_sort(headers.begin(), headers.end(),
                   [](const ZipLocalHeader& a, const ZipLocalHeader& b) { return a.offset < b.offset; });
  headers.erase(std::unique(headers.begin(), headers.end(),
                            [](const ZipLocalHeader& a, const ZipLocalHeader& b) {
                              return a.offset == b.offset;
                            }),
                headers.end());
  return headers;
}

std::optional<ZipStoredHeader> read_local_header(platform::File& file, std::uint64_t offset) {
  std::array<std::byte, 30> fixed{};
  if (!read_at(file, offset, fixed) || !has_signature(fixed, 0, 3, 4)) {
    return std::nullopt;
  }
  const auto name_size = static_cast<std::size_t>(little_endian(fixed, 26, 2));
  const auto extra_size = little_endian(fixed, 28, 2);
  std::vector<std::byte> name(name_size);
  if (!read_at(file, offset + fixed.size(), name)) {
    return std::nullopt;
  }
  const auto end = std::find(name.begin(), name.end(), std::byte{0});
  // The name is cut at its first NUL, and the part before it counts as a folder when it ends in a
  // slash or backslash. The bytes from the NUL on, the NUL included, are returned as valid UTF-8,
  // and with no NUL that text is empty.
  const bool folder = end != name.begin() && (end[-1] == std::byte{'/'} || end[-1] == std::byte{'\\'});
  const std::string_view rest(reinterpret_cast<const char*>(name.data()) + (end - name.begin()),
                              static_cast<std::size_t>(name.end() - end));
  // The data begins after the 30 fixed bytes, the name and this local header's own extra field.
  return ZipStoredHeader{offset + fixed.size() + name_size + extra_size, folder, support::to_valid_utf8(rest)};
}

}  // namespace talvoren::infrastructure
