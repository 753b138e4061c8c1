#pragma once

#include <cstdint>
#include <filesystem>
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

// A ZIP written by libarchive (deflated files; names stored exactly as given).
void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntrySpec>& entries);

enum class RarVersion { Rar4, Rar5 };

// A RAR archive of stored entries with hand-made RAR 4 or RAR 5 headers; names are written as
// given, so either separator can be tested. RAR 4 has no hard links, junctions or file copies.
void write_rar(const std::filesystem::path& path, RarVersion version,
               const std::vector<ArchiveEntrySpec>& entries);

// The CRC-32 that ZIP and RAR use (and RAR 4 cuts to its low half for headers).
std::uint32_t crc32(std::string_view bytes);

}  // namespace talvoren::testing
