/*
 * Writes archives for tests in three ways. write_zip goes through libarchive for ordinary ZIP
 * files of files, folders and symbolic links. write_raw_zip assembles ZIP bytes by hand so a test
 * sets flags, host, attributes and a leading prefix itself, and write_rar assembles stored RAR 5
 * or RAR 4 archives block by block. All share little-endian and variable-length integer writers
 * and a CRC-32, and every block helper puts its checksum in front of the bytes it covers.
 * Hand-built archives reach the disk through write_bytes.
 */
#include "common/archive_writers.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/text_locale.hpp"

namespace talvoren::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntrySpec>& entries,
               const std::string& options) {
  // Held until the function returns, so it spans every libarchive call below.
  const platform::Utf8TextLocale utf8;
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                 archive_write_free);
  archive_write_set_format_zip(writer.get());
  // The passphrase is set only when options are given; if setting the options fails, the
  // passphrase is not tried and libarchive's message is thrown.
  if (!options.empty() && (archive_write_set_options(writer.get(), options.c_str()) != ARCHIVE_OK ||
                           archive_write_set_passphrase(writer.get(), "secret") != ARCHIVE_OK)) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  for (const ArchiveEntrySpec& spec : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), spec.name.c_str());
    archive_entry_set_perm(entry.get(), 0644);
    switch (spec.kind) {
      case EntryKind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The header's size comes from the same data written below, so the two always agree.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(spec.data.size()));
        break;
      case EntryKind::Directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink_utf8(entry.get(), spec.data.c_str());
        break;
      case EntryKind::Hardlink:
      case EntryKind::Junction:
      case EntryKind::FileCopy:
        // Thrown after the archive file was opened, so a partial file may remain on disk.
        throw std::invalid_argument("ZIP has no hard links, junctions or file copies");
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(writer.get()));
    }
    // Empty files and non-file entries write no data after their header.
    if (spec.kind == EntryKind::File && !spec.data.empty() &&
        archive_write_data(writer.get(), spec.data.data(), spec.data.size()) < 0) {
      throw std::runtime_error(archive_error_string(writer.get()));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
}

// Byte-at-a-time CRC-32: the 256-entry table is built once, on the first call, and the register
// starts and ends inverted. Example: for empty input the loop does not run and the result is
// 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> values{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      }
      values[i] = c;
    }
    return values;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char c : bytes) {
    // The low byte of the register, mixed with the input byte, picks the table entry, which is
    // combined with the register shifted right one byte.
    crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFU;
}

namespace {

// Lowest byte first; for example 0x1234 written with 2 bytes gives 0x34, 0x12. Bits above `bytes *
// 8` are dropped.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// RAR 5's variable-length integer: seven bits per byte, high bit set while more follow.
void put_vint(std::string& out, std::uint64_t value) {
  // The do-while writes one byte even for 0. Example: 300 gives 300 & 0x7F = 0x2C, then 300 >> 7 =
  // 2 is still left, so the byte becomes 0xAC, followed by 0x02.
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) {
      byte |= 0x80;
    }
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
}

std::string vint(std::uint64_t value) {
  std::string out;
  put_vint(out, value);
  return out;
}

// CRC32, header size, then the header's fields (type first) and the data after it.
std::string rar5_block(const std::string& fields, const std::string& data = {}) {
  // The CRC covers the size and the fields but not the data. Example: the 3-byte main header gets
  // size byte 0x03 and a CRC over 4 bytes.
  const std::string size = vint(fields.size());
  std::string block;
  put_le(block, crc32(size + fields), 4);
  return block + size + fields + data;
}

std::string rar5_archive(const std::vector<ArchiveEntrySpec>& entries) {
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  out += rar5_block(vint(1) + vint(0) + vint(0));  // main header, no flags
  for (const ArchiveEntrySpec& spec : entries) {
    // A junction is made on Windows: a folder with the reparse-point attribute.
    const bool junction = spec.kind == EntryKind::Junction;
    // A junction counts as both a folder and a link.
    const bool directory = spec.kind == EntryKind::Directory || junction;
    const bool link = spec.kind == EntryKind::Symlink || spec.kind == EntryKind::Hardlink || junction;
    // Only regular files carry data; link targets travel in the redirection record instead.
    const std::string data = spec.kind == EntryKind::File ? spec.data : std::string();
    std::string extra;
    if (link || spec.kind == EntryKind::FileCopy) {
      // File system redirection record: 1 = Unix symbolic link, 3 = junction, 4 = hard link,
      // 5 = file copy.
      const int type = spec.kind == EntryKind::Symlink    ? 1
                       : spec.kind == EntryKind::Junction ? 3
                       : spec.kind == EntryKind::Hardlink ? 4
                                                          : 5;
      std::string record = vint(5) + vint(type) + vint(0) + vint(spec.data.size()) + spec.data;
      // The extra area is the record preceded by its own length.
      extra = vint(record.size()) + record;
    }
    std::string fields = vint(2);                         // file header
    fields += vint(0x02 | (extra.empty() ? 0 : 0x01));    // data area, extra area
    if (!extra.empty()) {
      fields += vint(extra.size());
    }
    // declared_size lets a test write a packed size that differs from the bytes that actually
    // follow.
    fields += vint(spec.declared_size.value_or(data.size()));
    fields += vint((directory ? 0x01 : 0) | 0x04);        // directory, CRC32 present
    fields += vint(data.size());                          // unpacked size
    fields += vint(junction ? 0x410 : directory ? 040755 : link ? 0120777 : 0100644);
    put_le(fields, crc32(data), 4);
    fields += vint(0);                                    // version 0, stored
    fields += vint(junction ? 0 : 1);                     // Windows or Unix host
    fields += vint(spec.name.size()) + spec.name;
    fields += extra;
    out += rar5_block(fields, data);
  }
  out += rar5_block(vint(5) + vint(0) + vint(0));  // end of archive
  return out;
}

// Header CRC16 (low half of CRC32 over type onwards), then the header.
std::string rar4_block(const std::string& after_crc, const std::string& data = {}) {
  std::string block;
  // Example: a CRC of 0x12345678 keeps 0x5678 and is written as 0x78, 0x56.
  put_le(block, crc32(after_crc) & 0xFFFF, 2);
  return block + after_crc + data;
}

std::string rar4_archive(const std::vector<ArchiveEntrySpec>& entries) {
  std::string out("Rar!\x1A\x07\x00", 7);
  {
    std::string header("\x73", 1);
    put_le(header, 0, 2);   // flags
    // 13 = 2 CRC bytes + 1 type + 2 flags + 2 size + 6 reserved.
    put_le(header, 13, 2);  // size
    put_le(header, 0, 6);   // reserved
    out += rar4_block(header);
  }
  for (const ArchiveEntrySpec& spec : entries) {
    if (spec.kind == EntryKind::Hardlink || spec.kind == EntryKind::Junction ||
        spec.kind == EntryKind::FileCopy) {
      throw std::invalid_argument("RAR 4 has no hard links, junctions or file copies");
    }
    const bool directory = spec.kind == EntryKind::Directory;
    // A RAR 4 symbolic link stores its target as the entry's data.
    const std::string data = directory ? std::string() : spec.data;
    const std::uint16_t flags = 0x8000 | (directory ? 0x00E0 : 0);
    std::string header("\x74", 1);
    put_le(header, flags, 2);
    // The fixed part is 32 bytes, from the 2-byte CRC through the 4-byte attributes, and the name
    // follows.
    put_le(header, 32 + spec.name.size(), 2);
    // Stored data, so the packed and unpacked sizes are the same.
    put_le(header, data.size(), 4);  // packed size
    put_le(header, data.size(), 4);  // unpacked size
    header.push_back(3);             // Unix host
    put_le(header, crc32(data), 4);
    put_le(header, 0x21, 4);         // DOS time 1980-01-01
    header.push_back(20);            // version needed
    header.push_back(0x30);          // stored
    put_le(header, spec.name.size(), 2);
    put_le(header, directory ? 040755 : spec.kind == EntryKind::Symlink ? 0120777 : 0100644, 4);
    header += spec.name;
    out += rar4_block(header, data);
  }
  std::string end("\x7B", 1);
  put_le(end, 0x4000, 2);
  // 7 = 2 CRC bytes + 1 type + 2 flags + 2 size.
  put_le(end, 7, 2);
  out += rar4_block(end);
  return out;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  // Truncates an existing file; a failed write throws with the path.
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace

// Each entry gets a local header and data, then a central directory and an end record follow. A
// deflated entry wraps its bytes in one final stored deflate block, so method 8 still unpacks to
// `data`.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries,
                   const std::string& prefix) {
  std::string out;
  std::string directory;
  for (const RawZipEntry& entry : entries) {
    std::string stored = entry.data;
    if (entry.deflated) {
      // A final block of type "stored": the length and its complement, then the bytes.
      stored = std::string(1, '\x01');
      put_le(stored, entry.data.size(), 2);
      // Example: 5 data bytes give 0x01, then 05 00, then FA FF, so the stored part is 5 bytes
      // longer than `data`.
      put_le(stored, ~entry.data.size() & 0xFFFF, 2);
      stored += entry.data;
    }
    // Taken before this entry's local header is appended, so the central directory points at that
    // header.
    const auto offset = out.size();
    const std::uint16_t method = entry.deflated ? 8 : 0;
    // Fields shared by both headers: version needed, flags, method, DOS time and date, CRC-32
    // and the two sizes, the name's length.
    std::string common;
    put_le(common, 20, 2);
    put_le(common, entry.flags, 2);
    put_le(common, method, 2);
    put_le(common, 0x0000, 2);
    put_le(common, 0x0021, 2);
    put_le(common, crc32(entry.data), 4);
    put_le(common, stored.size(), 4);
    // The compressed size counts the block framing; the uncompressed size and the CRC cover `data`
    // alone.
    put_le(common, entry.data.size(), 4);
    put_le(common, entry.name.size(), 2);
    out += "PK\x03\x04" + common;
    put_le(out, 0, 2);  // no extra field
    out += entry.name + stored;

    directory += "PK\x01\x02";
    // The host goes in the high byte and 20 in the low byte.
    put_le(directory, (std::uint16_t{entry.host} << 8) | 20, 2);
    directory += common;
    put_le(directory, 0, 2);  // extra field
    put_le(directory, 0, 2);  // comment
    put_le(directory, 0, 2);  // disk
    put_le(directory, 0, 2);  // internal attributes
    put_le(directory, entry.attributes, 4);
    // Offsets count from the start of `out` and so do not include `prefix`.
    put_le(directory, offset, 4);
    directory += entry.name;
  }
  std::string end = "PK\x05\x06";
  put_le(end, 0, 4);  // this disk, the directory's disk
  // Written twice: entries on this disk, then entries in total.
  put_le(end, entries.size(), 2);
  put_le(end, entries.size(), 2);
  put_le(end, directory.size(), 4);
  // The directory starts right after the entries, at `out.size()` within `out`.
  put_le(end, out.size(), 4);
  put_le(end, 0, 2);  // comment
  const std::string bytes = prefix + out + directory + end;
  write_bytes(path, bytes);
}

void write_rar(const std::filesystem::path& path, RarVersion version,
               const std::vector<ArchiveEntrySpec>& entries) {
  // Any version other than Rar5 gets the RAR 4 layout.
  const std::string bytes = version == RarVersion::Rar5 ? rar5_archive(entries) : rar4_archive(entries);
  write_bytes(path, bytes);
}

}  // namespace talvoren::testing
