#include "infrastructure/placing/archives.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/filesystem.hpp"
#include "platform/os_error.hpp"
#include "platform/text_locale.hpp"
#include "support/ascii_case.hpp"
#include "support/handle.hpp"
#include "support/utf8.hpp"
#include "support/windows_path.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
// ZIP
constexpr std::string_view prepare_folder = "Nie można przygotować katalogu {}: {}";
constexpr std::string_view open_archive = "Nie można otworzyć archiwum {}: {}";
constexpr std::string_view read_archive = "Nie można odczytać archiwum {}: {}";
constexpr std::string_view read_entry = "Nie można odczytać wpisu {} archiwum: {}";
constexpr std::string_view unsafe_path = "Archiwum zawiera niebezpieczną ścieżkę.";
constexpr std::string_view write_file = "Nie można zapisać pliku {}: {}";
// RAR
constexpr std::string_view open_rar = "Nie można otworzyć archiwum RAR {}: {}";
constexpr std::string_view read_rar = "Nie można odczytać archiwum RAR {}: {}";
constexpr std::string_view prepare_gta_folder = "Nie można przygotować katalogu GTA:SA {}: {}";
constexpr std::string_view read_rar_entry = "Nie można odczytać wpisu {} archiwum RAR: {}";
constexpr std::string_view rar_link = "Archiwum RAR zawiera niedozwolone dowiązanie: {}.";
constexpr std::string_view rar_empty_path = "Archiwum RAR zawiera pustą ścieżkę.";
constexpr std::string_view rar_forbidden_path = "Archiwum RAR zawiera niedozwoloną ścieżkę: {}.";
constexpr std::string_view rar_outside_prefix =
    "Archiwum RAR musi zawierać wyłącznie katalog nadrzędny {}; znaleziono {}.";
constexpr std::string_view skip_top_folder = "Nie można pominąć katalogu {}: {}";
constexpr std::string_view skip_folder = "Nie można odczytać katalogu {}: {}";
constexpr std::string_view unpack_file = "Nie można rozpakować pliku {}: {}";
constexpr std::string_view rar_no_files = "Archiwum RAR nie zawiera plików w katalogu {}.";
// Both
constexpr std::string_view create_folder = "Nie można utworzyć katalogu {}: {}";
constexpr std::string_view create_file = "Nie można utworzyć pliku {}: {}";
// The readers' own errors, passed on inside the messages above.
constexpr std::string_view unknown_error = "unknown archive error";
constexpr std::string_view nameless_entry = "entry without a name";
constexpr std::string_view encrypted_entry = "encrypted entries are not supported";
constexpr std::string_view directory_mismatch =
    "the central directory does not match the entry's local header";
constexpr std::string_view not_a_file = "the entry's local header does not describe a file";
constexpr std::string_view rar_file_copy = "RAR file copy references are not supported";
}  // namespace text

// The message texts are checked against their arguments when this is compiled.
template <class... Args>
std::unexpected<std::string> fail(fmt::format_string<const Args&...> format, const Args&... args) {
  return support::failure(fmt::format(format, args...));
}

// A message of a path and an error, such as a failure to open an archive.
using PathMessage = fmt::format_string<const std::string&, const std::string&>;

std::string display(const std::filesystem::path& path) { return path.string(); }

// Under 128 KiB: larger blocks bypass the pooled allocators (the sanitizers' among them) and
// cost a fresh memory mapping for every archive opened.
constexpr std::size_t read_block_size = 64 * 1024;

// libarchive's code for an error that has no errno of its own.
constexpr int archive_errno_misc = -1;

support::Status create_folder_with_parents(const std::filesystem::path& folder) {
  return platform::with_text(platform::create_folders(folder));
}

// Creates the parent folder and then the file (emptied when present).
support::Result<platform::File> create_output_file(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    if (auto made = create_folder_with_parents(path.parent_path()); !made) {
      return fail(text::create_folder, display(path.parent_path()), made.error());
    }
  }
  auto file = platform::File::create_for_writing(path);
  if (!file) {
    return fail(text::create_file, display(path), file.error().text());
  }
  return std::move(*file);
}

// The archive file as one libarchive reader reads it: through that reader's own buffer.
struct Source {
  explicit Source(platform::File& opened) : file(opened) {}
  platform::File& file;
  std::unique_ptr<std::byte[]> buffer = std::make_unique_for_overwrite<std::byte[]>(read_block_size);
};

la_ssize_t read_source(archive* handle, void* client, const void** block) {
  auto* source = static_cast<Source*>(client);
  auto count = source->file.read(std::span(source->buffer.get(), read_block_size));
  if (!count) {
    archive_set_error(handle, archive_errno_misc, "%s", count.error().text().c_str());
    return -1;
  }
  *block = source->buffer.get();
  return static_cast<la_ssize_t>(*count);
}

la_int64_t seek_source(archive* handle, void* client, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(client);
  const auto from = whence == SEEK_SET   ? platform::File::SeekFrom::Start
                    : whence == SEEK_CUR ? platform::File::SeekFrom::Current
                                         : platform::File::SeekFrom::End;
  auto position = source->file.seek(offset, from);
  if (!position) {
    archive_set_error(handle, archive_errno_misc, "%s", position.error().text().c_str());
    return ARCHIVE_FATAL;
  }
  return static_cast<la_int64_t>(*position);
}

// Skips at most to the end of the file: what is skipped is returned, and 0 (nothing could be
// skipped) makes libarchive read on, which reports the archive as truncated. libarchive asks
// again for what is left while an answer is neither 0 nor the whole request, so an error (-1)
// or a skip past the end would have it ask without end for a size a header made up.
la_int64_t skip_source(archive*, void* client, la_int64_t request) {
  auto* source = static_cast<Source*>(client);
  const auto position = source->file.seek(0, platform::File::SeekFrom::Current);
  const auto size = source->file.size();
  if (!position || !size || *position >= *size || request <= 0) {
    return 0;
  }
  const auto step = static_cast<la_int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(request), *size - *position));
  if (!source->file.seek(step, platform::File::SeekFrom::Current)) {
    return 0;
  }
  return step;
}

// Writes a block at `offset`; a gap before it (a sparse region) is written as zeros.
support::Status write_block(platform::File& output, std::uint64_t& position, std::uint64_t offset,
                            std::span<const std::byte> block) {
  static constexpr std::array<std::byte, 16 * 1024> zeros{};
  while (position < offset) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(offset - position, zeros.size()));
    if (auto written = output.write_all(std::span(zeros.data(), count)); !written) {
      return support::failure(written.error().text());
    }
    position += count;
  }
  if (auto written = output.write_all(block); !written) {
    return support::failure(written.error().text());
  }
  position += block.size();
  return {};
}

// The seekable ZIP reader of libarchive 3.6 does not find the end record of a ZIP that holds
// nothing else (22 bytes, no entries, no comment); such a file is an empty archive.
bool is_bare_end_record(platform::File& file) {
  constexpr std::size_t record_size = 22;
  const auto size = file.size();
  if (!size || *size != record_size || !file.seek(0, platform::File::SeekFrom::Start)) {
    return false;
  }
  std::array<std::byte, record_size> record{};
  const auto count = file.read(record);
  const auto byte = [&record](std::size_t i) { return std::to_integer<unsigned>(record[i]); };
  return count && *count == record_size && byte(0) == 'P' && byte(1) == 'K' && byte(2) == 5 &&
         byte(3) == 6 && byte(8) == 0 && byte(9) == 0 && byte(10) == 0 && byte(11) == 0;
}

// Reads exactly `buffer.size()` bytes; false at a short read or an error.
bool read_exact(platform::File& file, std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const auto count = file.read(buffer);
    if (!count || *count == 0) {
      return false;
    }
    buffer = buffer.subspan(*count);
  }
  return true;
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

// What a RAR 5 file entry's redirection record makes of it, where libarchive 3.6 does not say.
enum class Rar5Redirection { None, Junction, FileCopy };

// libarchive 3.6 reads a RAR 5 junction as an ordinary folder and a file copy (a reference to
// an identical earlier file) as an empty file. This walks the archive's headers, which are not
// compressed, and answers for each file entry in order which of them it is. A header it cannot
// follow ends the walk; the reader then reports that archive's fault itself.
std::vector<Rar5Redirection> rar5_redirections(platform::File& file) {
  constexpr std::string_view signature{"Rar!\x1A\x07\x01\x00", 8};
  constexpr std::uint64_t file_header = 2, encryption_header = 4, end_header = 5;
  constexpr std::uint64_t has_extra = 0x01, has_data = 0x02;
  constexpr std::uint64_t redirection_record = 5, junction = 3, file_copy = 5;
  constexpr std::uint64_t largest_header = 2 * 1024 * 1024;  // the format's own limit

  std::vector<Rar5Redirection> redirections;
  std::array<std::byte, 8> start{};
  if (!file.seek(0, platform::File::SeekFrom::Start) || !read_exact(file, start) ||
      std::memcmp(start.data(), signature.data(), signature.size()) != 0) {
    return redirections;
  }
  std::uint64_t position = signature.size();
  std::vector<std::byte> header;
  for (;;) {
    // CRC32, then the header's size as a variable-length integer of at most 3 bytes.
    std::array<std::byte, 7> lead{};
    if (!file.seek(static_cast<std::int64_t>(position), platform::File::SeekFrom::Start) ||
        !read_exact(file, lead)) {
      return redirections;
    }
    std::size_t at = 4;
    const auto size = read_vint(lead, at);
    if (!size || *size == 0 || *size > largest_header) {
      return redirections;
    }
    header.resize(static_cast<std::size_t>(*size));
    if (!file.seek(static_cast<std::int64_t>(position + at), platform::File::SeekFrom::Start) ||
        !read_exact(file, header)) {
      return redirections;
    }
    std::size_t field = 0;
    const auto type = read_vint(header, field);
    const auto flags = read_vint(header, field);
    const std::optional<std::uint64_t> none{0};
    const auto extra_size = flags && (*flags & has_extra) != 0 ? read_vint(header, field) : none;
    const auto data_size = flags && (*flags & has_data) != 0 ? read_vint(header, field) : none;
    if (!type || !flags || !extra_size || !data_size || *extra_size > header.size() ||
        *type == encryption_header || *type == end_header) {
      return redirections;
    }
    if (*type == file_header) {
      Rar5Redirection found = Rar5Redirection::None;
      std::size_t record = header.size() - static_cast<std::size_t>(*extra_size);
      while (record < header.size()) {
        std::size_t inside = record;
        const auto record_size = read_vint(header, inside);
        if (!record_size || *record_size > header.size() - inside) {
          break;
        }
        const std::size_t record_end = inside + static_cast<std::size_t>(*record_size);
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
      redirections.push_back(found);
    }
    const std::uint64_t next = position + at + *size + *data_size;
    if (*data_size > std::numeric_limits<std::int64_t>::max() || next < position ||
        next > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return redirections;
    }
    position = next;
  }
}

std::string reader_error(archive* handle) {
  const char* message = archive_error_string(handle);
  return message != nullptr ? message : std::string(text::unknown_error);
}

// Copies the current entry's data into `output`.
support::Status copy_entry_data(archive* handle, platform::File& output) {
  std::uint64_t position = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(handle, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return {};
    }
    // A wrong checksum or length comes as a warning with the entry's last block: the block is
    // written like the others, and the entry fails all the same.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return support::failure(reader_error(handle));
    }
    const auto bytes = std::span(static_cast<const std::byte*>(block), size);
    if (auto written = write_block(output, position, static_cast<std::uint64_t>(offset), bytes);
        !written) {
      return written;
    }
    if (status == ARCHIVE_WARN) {
      return support::failure(reader_error(handle));
    }
  }
}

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

bool read_at(platform::File& file, std::uint64_t offset, std::span<std::byte> buffer) {
  return offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
         file.seek(static_cast<std::int64_t>(offset), platform::File::SeekFrom::Start) &&
         read_exact(file, buffer);
}

// Where a ZIP's central directory is recorded to start, and its number of records.
struct ZipDirectory {
  std::uint64_t offset = 0;
  std::uint64_t records = 0;
};

// The last end record that describes one whole volume, or the ZIP64 record it points to.
std::optional<ZipDirectory> find_zip_directory(platform::File& file) {
  constexpr std::size_t end_size = 22, largest_comment = 0xFFFF, locator_size = 20;
  const auto size = file.size();
  if (!size || *size < end_size) {
    return std::nullopt;
  }
  const auto tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(*size, end_size + largest_comment + locator_size));
  const std::uint64_t tail_start = *size - tail_size;
  std::vector<std::byte> tail(tail_size);
  if (!read_at(file, tail_start, tail)) {
    return std::nullopt;
  }
  for (std::size_t at = tail_size - end_size + 1; at-- > 0;) {
    const auto field = [&](std::size_t offset, std::size_t count) {
      return little_endian(tail, at + offset, count);
    };
    if (!has_signature(tail, at, 5, 6) || field(4, 2) != 0 || field(6, 2) != 0 ||
        field(8, 2) != field(10, 2)) {
      continue;
    }
    if (at >= locator_size && has_signature(tail, at - locator_size, 6, 7)) {
      std::array<std::byte, 56> record{};
      if (!read_at(file, little_endian(tail, at - locator_size + 8, 8), record) ||
          !has_signature(record, 0, 6, 6)) {
        return std::nullopt;
      }
      return ZipDirectory{little_endian(record, 48, 8), little_endian(record, 32, 8)};
    }
    if (field(16, 4) + field(12, 4) <= tail_start + at) {
      return ZipDirectory{field(16, 4), field(10, 2)};
    }
  }
  return std::nullopt;
}

// The first directory record or end record at or after `from`. Data put in front of an archive
// (a self-extractor) makes every recorded offset too small by the same amount; libarchive finds
// that amount this way.
std::optional<std::uint64_t> find_directory_from(platform::File& file, std::uint64_t from) {
  const auto size = file.size();
  if (!size) {
    return std::nullopt;
  }
  std::vector<std::byte> block(64 * 1024);
  for (std::uint64_t at = from; at + 4 <= *size;) {
    const auto part =
        std::span(block).first(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), *size - at)));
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

// A ZIP entry's local header, as the central directory points to it.
struct ZipLocalHeader {
  std::uint64_t offset = 0;
  bool symbolic_link = false;  // the directory records a Unix symbolic link
  bool name_has_nul = false;   // the directory's name holds a NUL
};

// libarchive 3.6 types a ZIP entry as a folder by its attributes too, and then appends "/" to
// its name; it reads a symbolic link's text with the header and hands it over decoded. To take
// such an entry as stored, the launcher finds its local header itself. The headers come in the
// order libarchive visits them: by offset, each offset once (with its first directory record).
// What cannot be followed ends the list; an entry that needs a missing header then fails.
std::vector<ZipLocalHeader> zip_local_headers(platform::File& file) {
  std::vector<ZipLocalHeader> headers;
  const auto directory = find_zip_directory(file);
  const auto start = directory ? find_directory_from(file, directory->offset) : std::nullopt;
  if (!start) {
    return headers;
  }
  const std::uint64_t correction = *start - directory->offset;
  std::uint64_t position = *start;
  std::array<std::byte, 46> fixed{};
  std::vector<std::byte> variable;
  for (std::uint64_t record = 0; record < directory->records; ++record) {
    if (!read_at(file, position, fixed) || !has_signature(fixed, 0, 1, 2)) {
      break;
    }
    const auto field = [&](std::size_t at, std::size_t count) { return little_endian(fixed, at, count); };
    const auto name_size = static_cast<std::size_t>(field(28, 2));
    const auto extra_size = static_cast<std::size_t>(field(30, 2));
    variable.resize(name_size + extra_size);
    if (!read_exact(file, variable)) {
      break;
    }
    constexpr std::uint64_t in_zip64 = 0xFFFFFFFF;
    std::uint64_t offset = field(42, 4);
    if (offset == in_zip64) {
      // The ZIP64 field holds the values that do not fit, in order: sizes, then the offset.
      const std::size_t before = (field(24, 4) == in_zip64 ? 8 : 0) + (field(20, 4) == in_zip64 ? 8 : 0);
      const auto extra = std::span(variable).subspan(name_size);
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
    const bool link = field(5, 1) == unix_host && ((field(38, 4) >> 16) & type_bits) == symbolic_link;
    const auto name = std::span(variable).first(name_size);
    headers.push_back({offset + correction, link, std::ranges::find(name, std::byte{0}) != name.end()});
    position += fixed.size() + name_size + extra_size + field(32, 2);
  }
  std::stable_sort(headers.begin(), headers.end(),
                   [](const ZipLocalHeader& a, const ZipLocalHeader& b) { return a.offset < b.offset; });
  headers.erase(std::unique(headers.begin(), headers.end(),
                            [](const ZipLocalHeader& a, const ZipLocalHeader& b) {
                              return a.offset == b.offset;
                            }),
                headers.end());
  return headers;
}

// What the launcher reads from a local header: where the header ends, whether the stored name,
// up to a NUL, ends with a separator, and the rest of the name from a NUL on, which the reader
// leaves out of the name it hands over.
struct ZipStoredHeader {
  std::uint64_t end = 0;
  bool folder_name = false;
  std::string after_nul;
};

support::Result<ZipStoredHeader> read_local_header(platform::File& file, std::uint64_t offset) {
  std::array<std::byte, 30> fixed{};
  if (!read_at(file, offset, fixed) || !has_signature(fixed, 0, 3, 4)) {
    return support::failure(std::string(text::directory_mismatch));
  }
  const auto name_size = static_cast<std::size_t>(little_endian(fixed, 26, 2));
  const auto extra_size = little_endian(fixed, 28, 2);
  std::vector<std::byte> name(name_size);
  if (!read_exact(file, name)) {
    return support::failure(std::string(text::directory_mismatch));
  }
  const auto end = std::find(name.begin(), name.end(), std::byte{0});
  const bool folder = end != name.begin() && (end[-1] == std::byte{'/'} || end[-1] == std::byte{'\\'});
  const std::string_view rest(reinterpret_cast<const char*>(name.data()) + (end - name.begin()),
                              static_cast<std::size_t>(name.end() - end));
  return ZipStoredHeader{offset + fixed.size() + name_size + extra_size, folder, support::to_valid_utf8(rest)};
}

// The entry whose local header starts at `offset`, read alone by libarchive's streaming ZIP
// reader. That reader knows the entry from its local header only, which has no attributes: a
// folder-typed entry without a folder name, or a symbolic link, is read as the file it stores.
support::Status extract_local_entry(platform::File& file, std::uint64_t offset, platform::File& output) {
  if (auto moved = file.seek(static_cast<std::int64_t>(offset), platform::File::SeekFrom::Start); !moved) {
    return support::failure(moved.error().text());
  }
  Source source(file);
  const support::Handle<archive*, archive_read_free> handle(archive_read_new());
  if (!handle) {
    return support::failure("out of memory");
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

// Runs `work` on the file and puts its position back: libarchive reads on from where it left it.
template <class Work>
auto keeping_position(platform::File& file, Work work) -> decltype(work()) {
  const auto position = file.seek(0, platform::File::SeekFrom::Current);
  if (!position) {
    return support::failure(position.error().text());
  }
  auto result = work();
  if (auto back = file.seek(static_cast<std::int64_t>(*position), platform::File::SeekFrom::Start); !back) {
    return support::failure(back.error().text());
  }
  return result;
}

}  // namespace

struct ArchiveReader::State {
  State(platform::File opened, Format kind) : file(std::move(opened)), format(kind) {}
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
    const auto header =
        keeping_position(file, [&] { return read_local_header(file, zip_headers[index].offset); });
    if (!header) {
      return support::failure(header.error());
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
  Source source{file};
  Format format;
  // Freed before the file it reads from.
  support::Handle<archive*, archive_read_free> handle;
  archive_entry* entry = nullptr;
  bool empty = false;  // a ZIP of nothing but its end record
  std::vector<Rar5Redirection> redirections;  // RAR 5: per file entry, in order
  std::vector<ZipLocalHeader> zip_headers;    // ZIP: in the order libarchive visits them
  std::optional<std::uint64_t> local_entry;   // ZIP: the current entry is read from this header
  std::size_t entries_read = 0;
  Rar5Redirection current = Rar5Redirection::None;
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

support::Result<ArchiveReader> ArchiveReader::open(platform::File file, Format format) {
  const platform::Utf8TextLocale utf8;
  auto state = std::make_unique<State>(std::move(file), format);
  state->handle.reset(archive_read_new());
  if (!state->handle) {
    return support::failure("out of memory");
  }
  archive* handle = state->handle.get();
  if (format == Format::Zip) {
    // The seekable reader works from the central directory, taking the entries in the order of
    // their local headers. Names without the UTF-8 flag are code page 437, as the ZIP format
    // defines them.
    archive_read_support_format_zip_seekable(handle);
    archive_read_set_format_option(handle, "zip", "hdrcharset", "CP437");
    state->zip_headers = zip_local_headers(state->file);
  } else {
    archive_read_support_format_rar(handle);
    archive_read_support_format_rar5(handle);
    state->redirections = rar5_redirections(state->file);
  }
  if (auto rewound = state->file.seek(0, platform::File::SeekFrom::Start); !rewound) {
    return support::failure(rewound.error().text());
  }
  archive_read_set_callback_data(handle, &state->source);
  archive_read_set_read_callback(handle, read_source);
  archive_read_set_seek_callback(handle, seek_source);
  archive_read_set_skip_callback(handle, skip_source);
  if (archive_read_open1(handle) != ARCHIVE_OK) {
    if (format == Format::Zip && is_bare_end_record(state->file)) {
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
  if (name == nullptr) {
    // The reader could not decode the name; a warning carries its reason.
    return support::failure(status == ARCHIVE_WARN ? state_->error_text()
                                                   : std::string(text::nameless_entry));
  }
  Entry result;
  result.name = name;
  result.directory = archive_entry_filetype(entry) == AE_IFDIR;
  const bool symbolic = archive_entry_filetype(entry) == AE_IFLNK;
  const std::size_t index = state_->entries_read++;
  state_->current =
      index < state_->redirections.size() ? state_->redirections[index] : Rar5Redirection::None;
  const bool junction = state_->current == Rar5Redirection::Junction;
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
  if (state_->current == Rar5Redirection::FileCopy) {
    return support::failure(std::string(text::rar_file_copy));
  }
  if (state_->local_entry) {
    return keeping_position(state_->file, [&] {
      return extract_local_entry(state_->file, *state_->local_entry, output);
    });
  }
  return copy_entry_data(state_->handle.get(), output);
}

// ---- extraction ----

namespace {

// The archive file opened by us, then by the reader; each failure under its own lead-in.
support::Result<ArchiveReader> open_archive(const std::filesystem::path& archive_path,
                                            ArchiveReader::Format format, PathMessage open_failed,
                                            PathMessage read_failed) {
  auto file = platform::File::open_for_reading(archive_path);
  if (!file) {
    return fail(open_failed, display(archive_path), file.error().text());
  }
  auto reader = ArchiveReader::open(std::move(*file), format);
  if (!reader) {
    return fail(read_failed, display(archive_path), reader.error());
  }
  return reader;
}

// The entry's data into a new file at `output`, closed before success is told; a failure to write
// or to close comes under `write_failed` with `shown`.
support::Status extract_to_file(ArchiveReader& reader, const std::filesystem::path& output,
                                PathMessage write_failed, const std::string& shown) {
  auto out = create_output_file(output);
  if (!out) {
    return support::failure(std::move(out.error()));
  }
  auto written = reader.extract_data(*out);
  if (written) {
    written = platform::with_text(out->close());
  }
  if (!written) {
    return fail(write_failed, shown, written.error());
  }
  return {};
}

}  // namespace

support::Status extract_zip(const std::filesystem::path& archive_path,
                            const std::filesystem::path& target) {
  if (auto made = create_folder_with_parents(target); !made) {
    return fail(text::prepare_folder, display(target), made.error());
  }
  auto reader = open_archive(archive_path, ArchiveReader::Format::Zip, text::open_archive,
                             text::read_archive);
  if (!reader) {
    return support::failure(std::move(reader.error()));
  }
  for (std::size_t index = 0;; ++index) {
    auto entry = reader->next_entry();
    if (!entry) {
      return fail(text::read_entry, index, entry.error());
    }
    if (!*entry) {
      return {};
    }
    const std::string& name = (*entry)->name;
    const auto enclosed = support::zip_enclosed_name(name);
    if (!enclosed) {
      return support::failure(std::string(text::unsafe_path));
    }
    const std::filesystem::path output = support::join_windows_relative(target, *enclosed);
    if (name.ends_with('/') || name.ends_with('\\')) {
      if (auto made = create_folder_with_parents(output); !made) {
        return fail(text::create_folder, display(output), made.error());
      }
      continue;
    }
    // A symbolic link becomes an ordinary file holding the link's stored text.
    if (auto written = extract_to_file(*reader, output, text::write_file, display(output)); !written) {
      return written;
    }
  }
}

support::Result<std::filesystem::path> rar_entry_path(std::string_view name, std::string_view strip_prefix) {
  const auto components = support::windows_path_components(name);
  if (components.empty()) {
    return support::failure(std::string(text::rar_empty_path));
  }
  if (components.front().kind != support::WindowsComponentKind::Name) {
    return fail(text::rar_forbidden_path, name);
  }
  if (!support::equals_ignoring_ascii_case(components.front().text, strip_prefix)) {
    return fail(text::rar_outside_prefix, strip_prefix, name);
  }
  std::filesystem::path relative;
  for (const auto& component : std::span(components).subspan(1)) {
    // A NUL would end the name the file system sees, as ':' would open a stream.
    if (component.kind != support::WindowsComponentKind::Name ||
        component.text.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) {
      return fail(text::rar_forbidden_path, name);
    }
    relative /= std::filesystem::path(component.text);
  }
  return relative;
}

support::Status extract_rar(const std::filesystem::path& archive_path,
                            const std::filesystem::path& target, std::string_view strip_prefix) {
  auto reader = open_archive(archive_path, ArchiveReader::Format::Rar, text::open_rar, text::read_rar);
  if (!reader) {
    return support::failure(std::move(reader.error()));
  }
  if (auto made = create_folder_with_parents(target); !made) {
    return fail(text::prepare_gta_folder, display(target), made.error());
  }
  std::size_t written_files = 0;
  for (std::size_t index = 0;; ++index) {
    auto entry = reader->next_entry();
    if (!entry) {
      return fail(text::read_rar_entry, index, entry.error());
    }
    if (!*entry) {
      break;
    }
    const std::string& name = (*entry)->name;
    if ((*entry)->link) {
      return fail(text::rar_link, name);
    }
    const auto relative = rar_entry_path(name, strip_prefix);
    if (!relative) {
      return support::failure(relative.error());
    }
    if (relative->empty()) {
      if (auto skipped = reader->skip_data(); !skipped) {
        return fail(text::skip_top_folder, name, skipped.error());
      }
      continue;
    }
    const std::filesystem::path output = target / *relative;
    if ((*entry)->directory) {
      if (auto made = create_folder_with_parents(output); !made) {
        return fail(text::create_folder, display(output), made.error());
      }
      if (auto skipped = reader->skip_data(); !skipped) {
        return fail(text::skip_folder, name, skipped.error());
      }
      continue;
    }
    if (auto written = extract_to_file(*reader, output, text::unpack_file, name); !written) {
      return written;
    }
    ++written_files;
  }
  if (written_files == 0) {
    return fail(text::rar_no_files, strip_prefix);
  }
  return {};
}

}  // namespace talvoren::infrastructure
