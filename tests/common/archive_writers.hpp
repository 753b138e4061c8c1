#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::testing {

enum class EntryKind { File, Directory, Symlink, Hardlink, Junction, FileCopy };

// One archive entry. For a link, `data` is what it points to.
struct ArchiveEntrySpec {
  std::string name;
  EntryKind kind = EntryKind::File;
  std::string data;
  // RAR 5: the size of the entry's data as its header gives it, when that is not `data`'s size.
  std::optional<std::uint64_t> declared_size{};
};

inline ArchiveEntrySpec file_entry(std::string name, std::string data) {
  return {std::move(name), EntryKind::File, std::move(data)};
}
inline ArchiveEntrySpec directory_entry(std::string name) {
  return {std::move(name), EntryKind::Directory, {}};
}
inline ArchiveEntrySpec symlink_entry(std::string name, std::string target) {
  return {std::move(name), EntryKind::Symlink, std::move(target)};
}
inline ArchiveEntrySpec hardlink_entry(std::string name, std::string target) {
  return {std::move(name), EntryKind::Hardlink, std::move(target)};
}
inline ArchiveEntrySpec junction_entry(std::string name, std::string target) {
  return {std::move(name), EntryKind::Junction, std::move(target)};
}
// RAR 5's reference to an identical file stored earlier, which has no data of its own.
inline ArchiveEntrySpec file_copy_entry(std::string name, std::string original) {
  return {std::move(name), EntryKind::FileCopy, std::move(original)};
}

// A ZIP written by libarchive (deflated files; names stored exactly as given). `options` are
// libarchive's writer options, such as "zip:encryption=zipcrypt" (the password is "secret").
void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntrySpec>& entries,
               const std::string& options = {});

// One entry of a ZIP assembled byte by byte, for what libarchive's writer cannot make.
struct RawZipEntry {
  std::string name{};            // stored bytes, exactly as given
  std::string data{};            // the entry's content
  std::uint32_t attributes = 0;  // external attributes: the Unix mode in the high half, DOS bits low
  std::uint8_t host = 3;         // of "version made by": 0 MS-DOS, 3 Unix
  std::uint16_t flags = 0;       // general purpose bits: 0x0001 encrypted, 0x0800 UTF-8 name
  bool deflated = false;         // method 8 (as one uncompressed deflate block) instead of stored
};

constexpr std::uint32_t unix_mode(std::uint32_t mode) { return mode << 16; }
constexpr std::uint32_t dos_folder = 0x10;

// `prefix` goes before the archive without changing its offsets, as in a self-extractor.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries,
                   const std::string& prefix = {});

enum class RarVersion { Rar4, Rar5 };

// A RAR archive of stored entries with hand-made RAR 4 or RAR 5 headers; names are written as
// given, so either separator can be tested. RAR 4 has no hard links, junctions or file copies.
void write_rar(const std::filesystem::path& path, RarVersion version,
               const std::vector<ArchiveEntrySpec>& entries);

// The CRC-32 that ZIP and RAR use (and RAR 4 cuts to its low half for headers).
std::uint32_t crc32(std::string_view bytes);

}  // namespace talvoren::testing
