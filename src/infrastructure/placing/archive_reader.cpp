#include "infrastructure/placing/archive_reader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include "infrastructure/placing/rar_headers.hpp"
#include "infrastructure/placing/zip_directory.hpp"
#include "platform/text_locale.hpp"
#include "support/blake2sp.hpp"
#include "support/handle.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

// The readers' own errors, passed on inside the extraction's messages.
namespace text {
constexpr std::string_view unknown_error = "unknown archive error";
constexpr std::string_view nameless_entry = "entry without a name";
constexpr std::string_view encrypted_entry = "encrypted entries are not supported";
constexpr std::string_view directory_mismatch =
    "the central directory does not match the entry's local header";
constexpr std::string_view not_a_file = "the entry's local header does not describe a file";
constexpr std::string_view rar_file_copy = "RAR file copy references are not supported";
constexpr std::string_view rar_header_unread = "the entry's header could not be read to check its data";
constexpr std::string_view crc_mismatch = "the entry's data does not match the CRC32 in its header";
constexpr std::string_view blake2sp_mismatch =
    "the entry's data does not match the BLAKE2sp hash in its header";
constexpr std::string_view out_of_memory = "out of memory";
constexpr std::string_view seek_outside = "a position outside the archive was asked for";
}  // namespace text

// Under 128 KiB: larger blocks bypass the pooled allocators (the sanitizers' among them) and
// cost a fresh memory mapping for every archive opened.
constexpr std::size_t read_block_size = 64 * 1024;

// libarchive's code for an error that has no errno of its own.
constexpr int archive_errno_misc = -1;

// The archive file as one libarchive reader reads it: from its own position, through its own
// buffer, so that the launcher's reads of the same file need not put a position back. The length
// is the file's when it was opened.
struct Source {
  Source(platform::File& opened, std::uint64_t file_size, std::uint64_t start = 0)
      : file(opened), size(file_size), position(start) {}
  platform::File& file;
  std::uint64_t size;
  std::uint64_t position;
  std::unique_ptr<std::byte[]> buffer = std::make_unique_for_overwrite<std::byte[]>(read_block_size);
};

la_ssize_t read_source(archive* handle, void* client, const void** block) {
  auto* source = static_cast<Source*>(client);
  auto count = source->file.read_at(source->position, std::span(source->buffer.get(), read_block_size));
  if (!count) {
    archive_set_error(handle, archive_errno_misc, "%s", count.error().text().c_str());
    return -1;
  }
  source->position += *count;
  *block = source->buffer.get();
  return static_cast<la_ssize_t>(*count);
}

la_int64_t seek_source(archive* handle, void* client, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(client);
  const auto base = static_cast<la_int64_t>(whence == SEEK_SET   ? 0
                                            : whence == SEEK_CUR ? source->position
                                                                 : source->size);
  // Past the end is a position that reads nothing, as with the system's seek.
  if (offset < -base || (offset > 0 && base > std::numeric_limits<la_int64_t>::max() - offset)) {
    archive_set_error(handle, archive_errno_misc, "%s", text::seek_outside.data());
    return ARCHIVE_FATAL;
  }
  source->position = static_cast<std::uint64_t>(base + offset);
  return static_cast<la_int64_t>(source->position);
}

// Skips at most to the end of the file: what is skipped is returned, and 0 (nothing could be
// skipped) makes libarchive read on, which reports the archive as truncated. libarchive asks
// again for what is left while an answer is neither 0 nor the whole request, so an error (-1)
// or a skip past the end would have it ask without end for a size a header made up.
la_int64_t skip_source(archive*, void* client, la_int64_t request) {
  auto* source = static_cast<Source*>(client);
  if (source->position >= source->size || request <= 0) {
    return 0;
  }
  const auto left = source->size - source->position;
  const auto step = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), left);
  source->position += step;
  return static_cast<la_int64_t>(step);
}

// The checksums of a RAR entry's header that libarchive 3.6 does not check, over the bytes
// written. It checks a RAR 4 CRC32 and a RAR 5 BLAKE2sp only of compressed data, and a RAR 5
// CRC32 only of compressed data and only when it is not 0. Every CRC32 is checked here, which
// costs little beside the writing; BLAKE2sp only of stored data.
class DataCheck {
 public:
  DataCheck() = default;
  explicit DataCheck(const RarFileHeader& header) : crc32_(header.crc32) {
    if (header.stored && header.blake2sp) {
      blake2sp_.emplace(*header.blake2sp, support::Blake2sp());
    }
  }

  void add(std::span<const std::byte> bytes) {
    // zlib answers a null block, as libarchive may hand over for nothing, with a fresh CRC.
    if (crc32_ && !bytes.empty()) {
      computed_crc32_ = crc32_z(computed_crc32_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    }
    if (blake2sp_) {
      blake2sp_->second.update(bytes);
    }
  }

  support::Status finish() {
    if (crc32_ && computed_crc32_ != *crc32_) {
      return support::failure(std::string(text::crc_mismatch));
    }
    if (blake2sp_ && blake2sp_->second.finish() != blake2sp_->first) {
      return support::failure(std::string(text::blake2sp_mismatch));
    }
    return {};
  }

 private:
  std::optional<std::uint32_t> crc32_;
  uLong computed_crc32_ = 0;
  std::optional<std::pair<support::Blake2sp::Digest, support::Blake2sp>> blake2sp_;
};

// Writes a block at `offset`; a gap before it (a sparse region) is written as zeros.
support::Status write_block(platform::File& output, std::uint64_t& position, std::uint64_t offset,
                            std::span<const std::byte> block, DataCheck& check) {
  static constexpr std::array<std::byte, 16 * 1024> zeros{};
  while (position < offset) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(offset - position, zeros.size()));
    if (auto written = output.write_all(std::span(zeros.data(), count)); !written) {
      return support::failure(written.error().text());
    }
    check.add(std::span(zeros.data(), count));
    position += count;
  }
  if (auto written = output.write_all(block); !written) {
    return support::failure(written.error().text());
  }
  check.add(block);
  position += block.size();
  return {};
}

std::string reader_error(archive* handle) {
  const char* message = archive_error_string(handle);
  return message != nullptr ? message : std::string(text::unknown_error);
}

// Copies the current entry's data into `output`.
support::Status copy_entry_data(archive* handle, platform::File& output, DataCheck check = {}) {
  std::uint64_t position = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(handle, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return check.finish();
    }
    // A wrong checksum or length comes as a warning with the entry's last block: the block is
    // written like the others, and the entry fails all the same.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return support::failure(reader_error(handle));
    }
    const auto bytes = std::span(static_cast<const std::byte*>(block), size);
    if (auto written = write_block(output, position, static_cast<std::uint64_t>(offset), bytes, check);
        !written) {
      return written;
    }
    if (status == ARCHIVE_WARN) {
      return support::failure(reader_error(handle));
    }
  }
}

// The entry whose local header starts at `offset`, read alone by libarchive's streaming ZIP
// reader. That reader knows the entry from its local header only, which has no attributes: a
// folder-typed entry without a folder name, or a symbolic link, is read as the file it stores.
support::Status extract_local_entry(platform::File& file, std::uint64_t size, std::uint64_t offset,
                                    platform::File& output) {
  Source source(file, size, offset);
  const support::Handle<archive*, archive_read_free> handle(archive_read_new());
  if (!handle) {
    return support::failure(std::string(text::out_of_memory));
  }
  archive_read_support_format_zip_streamable(handle.get());
  archive_read_set_callback_data(handle.get(), &source);
  archive_read_set_read_callback(handle.get(), read_source);
  archive_read_set_skip_callback(handle.get(), skip_source);
  archive_entry* entry = nullptr;
  if (archive_read_open1(handle.get()) != ARCHIVE_OK ||
      archive_read_next_header(handle.get(), &entry) < ARCHIVE_WARN) {
    return support::failure(reader_error(handle.get()));
  }
  if (archive_entry_filetype(entry) != AE_IFREG) {
    return support::failure(std::string(text::not_a_file));
  }
  return copy_entry_data(handle.get(), output);
}

}  // namespace

struct ArchiveReader::State {
  State(platform::File opened, std::uint64_t size, Format kind)
      : file(std::move(opened)), source(file, size), format(kind) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::string error_text() const { return reader_error(handle.get()); }

  // The ZIP entry just read, where libarchive's view of it differs from the entry as stored: an
  // encrypted entry fails here, before anything is written for it.
  support::Status take_zip_entry(std::size_t index, Entry& result) {
    local_entry.reset();
    if (archive_entry_is_encrypted(entry) != 0) {
      return support::failure(std::string(text::encrypted_entry));
    }
    const auto type = archive_entry_filetype(entry);
    const bool link = type == AE_IFLNK;
    // A folder or a link is taken as stored, which needs its local header.
    const bool as_stored = type == AE_IFDIR || link;
    if (index >= zip_headers.size()) {
      return as_stored ? support::failure(std::string(text::directory_mismatch)) : support::Status{};
    }
    if (link && !zip_headers[index].symbolic_link) {
      return support::failure(std::string(text::directory_mismatch));
    }
    // Past the local header, and past a link's text, which libarchive has read already.
    const auto read = static_cast<std::uint64_t>(archive_filter_bytes(handle.get(), 0));
    const auto header = read_local_header(file, zip_headers[index].offset);
    if (!header) {
      return support::failure(std::string(text::directory_mismatch));
    }
    // The name is judged as stored, at its whole length.
    result.name += header->after_nul;
    if (zip_headers[index].name_has_nul && header->after_nul.empty()) {
      result.name.push_back('\0');
    }
    if (!as_stored) {
      return {};
    }
    if (link ? read < header->end : read != header->end) {
      return support::failure(std::string(text::directory_mismatch));
    }
    if (!link && header->folder_name) {
      return {};
    }
    if (!link && result.name.ends_with('/')) {
      result.name.pop_back();
    }
    result.directory = false;
    local_entry = zip_headers[index].offset;
    return {};
  }

  platform::File file;
  Source source;
  Format format;
  // Freed before the file it reads from.
  support::Handle<archive*, archive_read_free> handle;
  archive_entry* entry = nullptr;
  bool empty = false;  // a ZIP of nothing but its end record
  std::vector<RarFileHeader> rar_headers;     // RAR: by the offset of their data
  std::vector<ZipLocalHeader> zip_headers;    // ZIP: in the order libarchive visits them
  std::optional<std::uint64_t> local_entry;   // ZIP: the current entry is read from this header
  std::size_t entries_read = 0;
  const RarFileHeader* rar_header = nullptr;  // RAR: the current entry's, when it was found
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

support::Result<ArchiveReader> ArchiveReader::open(platform::File file, Format format) {
  const platform::Utf8TextLocale utf8;
  const auto size = file.size();
  if (!size) {
    return support::failure(size.error().text());
  }
  auto state = std::make_unique<State>(std::move(file), *size, format);
  state->handle.reset(archive_read_new());
  if (!state->handle) {
    return support::failure(std::string(text::out_of_memory));
  }
  archive* handle = state->handle.get();
  if (format == Format::Zip) {
    // The seekable reader works from the central directory, taking the entries in the order of
    // their local headers. Names without the UTF-8 flag are code page 437, as the ZIP format
    // defines them.
    archive_read_support_format_zip_seekable(handle);
    archive_read_set_format_option(handle, "zip", "hdrcharset", "CP437");
    state->zip_headers = zip_local_headers(state->file, *size);
  } else {
    archive_read_support_format_rar(handle);
    archive_read_support_format_rar5(handle);
    state->rar_headers = rar_file_headers(state->file, *size);
  }
  archive_read_set_callback_data(handle, &state->source);
  archive_read_set_read_callback(handle, read_source);
  archive_read_set_seek_callback(handle, seek_source);
  archive_read_set_skip_callback(handle, skip_source);
  if (archive_read_open1(handle) != ARCHIVE_OK) {
    if (format == Format::Zip && is_bare_end_record(state->file, *size)) {
      state->empty = true;
      return ArchiveReader(std::move(state));
    }
    return support::failure(state->error_text());
  }
  return ArchiveReader(std::move(state));
}

support::Result<std::optional<ArchiveReader::Entry>> ArchiveReader::next_entry() {
  if (state_->empty) {
    return std::nullopt;
  }
  const platform::Utf8TextLocale utf8;
  const int status = archive_read_next_header(state_->handle.get(), &state_->entry);
  if (status == ARCHIVE_EOF) {
    return std::nullopt;
  }
  if (status < ARCHIVE_WARN) {
    return support::failure(state_->error_text());
  }
  archive_entry* entry = state_->entry;
  const char* name = archive_entry_pathname_utf8(entry);
  // Where the system's code page cannot hold the name (Windows), the reader keeps only its wide
  // form, and the UTF-8 one is made from that.
  const wchar_t* wide_name = name == nullptr ? archive_entry_pathname_w(entry) : nullptr;
  if (name == nullptr && wide_name == nullptr) {
    // The reader could not decode the name; a warning carries its reason.
    return support::failure(status == ARCHIVE_WARN ? state_->error_text()
                                                   : std::string(text::nameless_entry));
  }
  Entry result;
  result.name = name != nullptr ? std::string(name) : support::wide_to_utf8(wide_name);
  result.directory = archive_entry_filetype(entry) == AE_IFDIR;
  const bool symbolic = archive_entry_filetype(entry) == AE_IFLNK;
  const std::size_t index = state_->entries_read++;
  state_->rar_header = nullptr;
  if (state_->format == Format::Rar) {
    // libarchive stands where the entry's data starts, which finds the header it read.
    const auto data_offset = static_cast<std::uint64_t>(archive_filter_bytes(state_->handle.get(), 0));
    const auto& headers = state_->rar_headers;
    const auto found = std::ranges::lower_bound(headers, data_offset, {}, &RarFileHeader::data_offset);
    if (found != headers.end() && found->data_offset == data_offset) {
      state_->rar_header = &*found;
    }
  }
  const bool junction =
      state_->rar_header != nullptr && state_->rar_header->redirection == Rar5Redirection::Junction;
  result.link = symbolic || junction || archive_entry_hardlink(entry) != nullptr;
  if (state_->format == Format::Zip) {
    if (auto taken = state_->take_zip_entry(index, result); !taken) {
      return support::failure(std::move(taken.error()));
    }
  }
  return result;
}

support::Status ArchiveReader::skip_data() {
  if (archive_read_data_skip(state_->handle.get()) != ARCHIVE_OK) {
    return support::failure(state_->error_text());
  }
  return {};
}

support::Status ArchiveReader::extract_data(platform::File& output) {
  if (state_->local_entry) {
    return extract_local_entry(state_->file, state_->source.size, *state_->local_entry, output);
  }
  if (state_->format == Format::Zip) {
    return copy_entry_data(state_->handle.get(), output);
  }
  // Without its header the data could not be checked.
  if (state_->rar_header == nullptr) {
    return support::failure(std::string(text::rar_header_unread));
  }
  if (state_->rar_header->redirection == Rar5Redirection::FileCopy) {
    return support::failure(std::string(text::rar_file_copy));
  }
  return copy_entry_data(state_->handle.get(), output, DataCheck(*state_->rar_header));
}

}  // namespace talvoren::infrastructure
