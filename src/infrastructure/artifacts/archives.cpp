/*
 * Unpacks ZIP and RAR archives with libarchive. ArchiveReader feeds libarchive from a
 * platform::File through read, seek and skip callbacks that share one buffer. It returns entries
 * one at a time; the caller then either skips an entry's data or writes it, and gaps in sparse
 * entries are filled with zeros. For RAR, the code first walks the RAR 5 headers itself to learn
 * which file entries are junctions or file copies, which the reader then reports as links or
 * refuses. extract_zip and extract_rar drive the reader, map each entry name to a path under the
 * target and stop at the first unsafe name, link or write error.
 */
#include "infrastructure/artifacts/archives.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/text_locale.hpp"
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
}  // namespace text

template <class... Args>
std::unexpected<std::string> fail(std::string_view format, const Args&... args) {
  // The format strings are runtime values, so fmt::runtime skips compile-time checking. A mismatch
  // between placeholders and arguments throws fmt::format_error when this runs.
  return support::failure(fmt::format(fmt::runtime(format), args...));
}

std::string display(const std::filesystem::path& path) { return path.string(); }

// 128 * 1024 = 131072 bytes per read callback.
constexpr std::size_t read_block_size = 128 * 1024;

// libarchive's code for an error that has no errno of its own.
constexpr int archive_errno_misc = -1;

// An existing folder is not an error for create_directories. Only a real error is turned into the
// platform's text.
support::Status create_folder_with_parents(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return support::failure(platform::system_error_text(error.value()));
  }
  return {};
}

// Creates the parent folder and then the file (emptied when present).
support::Result<platform::File> create_output_file(const std::filesystem::path& path) {
  // The parent is created first, so a file entry can be written even when no folder entry came
  // before it.
  if (path.has_parent_path()) {
    if (auto made = create_folder_with_parents(path.parent_path()); !made) {
      return fail(text::create_folder, display(path.parent_path()), made.error());
    }
  }
  auto file = platform::File::create_for_writing(path);
  if (!file) {
    return fail(text::create_file, display(path), file.error());
  }
  return file;
}

// ASCII letters without regard to case, every other byte exactly.
bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) {
      return false;
    }
  }
  return true;
}

// The archive file as libarchive reads it: through one reused buffer.
struct Source {
  // The buffer is allocated once, without initialisation, and every read overwrites it. A block
  // handed to libarchive stays valid only until the next read callback.
  explicit Source(platform::File opened) : file(std::move(opened)) {}
  platform::File file;
  std::unique_ptr<std::byte[]> buffer = std::make_unique_for_overwrite<std::byte[]>(read_block_size);
};

// Returns the byte count read, where 0 tells libarchive the file has ended. An error stores its
// text in the handle and returns -1.
la_ssize_t read_source(archive* handle, void* client, const void** block) {
  auto* source = static_cast<Source*>(client);
  auto count = source->file.read(std::span(source->buffer.get(), read_block_size));
  if (!count) {
    archive_set_error(handle, archive_errno_misc, "%s", count.error().c_str());
    return -1;
  }
  *block = source->buffer.get();
  return static_cast<la_ssize_t>(*count);
}

la_int64_t seek_source(archive* handle, void* client, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(client);
  // Any whence other than SEEK_SET and SEEK_CUR is taken as SEEK_END.
  const auto from = whence == SEEK_SET   ? platform::File::SeekFrom::Start
                    : whence == SEEK_CUR ? platform::File::SeekFrom::Current
                                         : platform::File::SeekFrom::End;
  auto position = source->file.seek(offset, from);
  if (!position) {
    archive_set_error(handle, archive_errno_misc, "%s", position.error().c_str());
    return ARCHIVE_FATAL;
  }
  // libarchive receives the new absolute position.
  return static_cast<la_int64_t>(*position);
}

la_int64_t skip_source(archive* handle, void* client, la_int64_t request) {
  auto* source = static_cast<Source*>(client);
  if (auto moved = source->file.seek(request, platform::File::SeekFrom::Current); !moved) {
    archive_set_error(handle, archive_errno_misc, "%s", moved.error().c_str());
    return -1;
  }
  // Reports the whole request as skipped once the seek succeeds.
  return request;
}

// Writes a block at `offset`; a gap before it (a sparse region) is written as zeros.
support::Status write_block(platform::File& output, std::uint64_t& position, std::uint64_t offset,
                            std::span<const std::byte> block) {
  // position counts the bytes written so far. With position 0 and offset 40000, zeros go out in
  // runs of 16384, 16384 and 7232 before the block itself.
  static constexpr std::array<std::byte, 16 * 1024> zeros{};
  while (position < offset) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(offset - position, zeros.size()));
    if (auto written = output.write_all(std::span(zeros.data(), count)); !written) {
      return written;
    }
    position += count;
  }
  if (auto written = output.write_all(block); !written) {
    return written;
  }
  position += block.size();
  return {};
}

// The seekable ZIP reader of libarchive 3.6 does not find the end record of a ZIP that holds
// nothing else (22 bytes, no entries, no comment); such a file is an empty archive.
bool is_bare_end_record(platform::File& file) {
  // Accepts only a file of exactly 22 bytes that starts with the end-record signature and has zero
  // in both entry counts (bytes 8 to 11). The check moves the file position, but an empty reader
  // never reads again.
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
  // A read of 0 bytes means end of file, so it counts as a short read.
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
  // Seven bits per byte, low group first, and a clear top bit ends the number: 0x85 0x01 gives 5 +
  // (1 << 7) = 133. `at` moves past every byte it reads, even when no value is returned.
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
  // Checks the 8-byte signature and then walks headers by offset. Each header starts with 7 lead
  // bytes holding the CRC and the size; then follows the header of that size with its type, flags
  // and optional extra and data sizes. The walk continues past the header and its data to the next
  // one. It stops at an encryption or end header, or at anything it cannot read.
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
    // Skips the 4 CRC bytes. Afterwards `at` is where the header body starts: with a 1-byte size,
    // that is position + 5.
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
    // An absent extra or data size counts as 0 rather than as a parse failure.
    const std::optional<std::uint64_t> none{0};
    const auto extra_size = flags && (*flags & has_extra) != 0 ? read_vint(header, field) : none;
    const auto data_size = flags && (*flags & has_data) != 0 ? read_vint(header, field) : none;
    // Bounding extra_size by the header size keeps the subtraction below from wrapping.
    if (!type || !flags || !extra_size || !data_size || *extra_size > header.size() ||
        *type == encryption_header || *type == end_header) {
      return redirections;
    }
    if (*type == file_header) {
      Rar5Redirection found = Rar5Redirection::None;
      // The extra area sits at the end of the header, so the first record starts extra_size bytes
      // before the end.
      std::size_t record = header.size() - static_cast<std::size_t>(*extra_size);
      while (record < header.size()) {
        std::size_t inside = record;
        const auto record_size = read_vint(header, inside);
        // Each record must fit in what is left of the header; a record that does not ends the scan
        // of this header, keeping what was found so far.
        if (!record_size || *record_size > header.size() - inside) {
          break;
        }
        const std::size_t record_end = inside + static_cast<std::size_t>(*record_size);
        // Reading through first(record_end) keeps the type and redirection fields inside their own
        // record.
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
      // One value is pushed for every file header, None included, so position k matches the k-th
      // entry counted by entries_read in next_entry.
      redirections.push_back(found);
    }
    // The next header follows the size field, the header body and the data area. The checks keep
    // the sum from wrapping and keep it within the signed range that seek accepts.
    const std::uint64_t next = position + at + *size + *data_size;
    if (*data_size > std::numeric_limits<std::int64_t>::max() || next < position ||
        next > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return redirections;
    }
    position = next;
  }
}

}  // namespace

// Lives behind a unique_ptr because libarchive keeps the address of `source`. Moving an
// ArchiveReader moves only the pointer, so that address stays valid.
struct ArchiveReader::State {
  explicit State(platform::File file) : source(std::move(file)) {}
  ~State() {
    if (handle != nullptr) {
      archive_read_free(handle);
    }
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::string error_text() const {
    const char* text = archive_error_string(handle);
    // Used when libarchive has no message.
    return text != nullptr ? text : "unknown archive error";
  }

  Source source;
  archive* handle = nullptr;
  archive_entry* entry = nullptr;
  // Makes next_entry report the end at once, without touching the handle.
  bool empty = false;  // a ZIP of nothing but its end record
  // Empty for ZIP, for RAR 4 and when the scan stopped at once, so every entry then reads as None.
  std::vector<Rar5Redirection> redirections;  // RAR 5: per file entry, in order
  // Counts the named entries that next_entry has returned so far. It serves as the index into
  // redirections.
  std::size_t entries_read = 0;
  // The redirection of the entry last returned, which extract_data checks.
  Rar5Redirection current = Rar5Redirection::None;
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

support::Result<ArchiveReader> ArchiveReader::open(platform::File file, Format format) {
  const platform::Utf8TextLocale utf8;
  auto state = std::make_unique<State>(std::move(file));
  state->handle = archive_read_new();
  if (state->handle == nullptr) {
    // archive_read_new returns null only when it cannot allocate.
    return support::failure("out of memory");
  }
  archive* handle = state->handle;
  if (format == Format::Zip) {
    // The seekable reader works from the central directory, in its order. Names without the
    // UTF-8 flag are code page 437, as the ZIP format defines them.
    archive_read_support_format_zip_seekable(handle);
    archive_read_set_format_option(handle, "zip", "hdrcharset", "CP437");
  } else {
    archive_read_support_format_rar(handle);
    archive_read_support_format_rar5(handle);
    // The pre-scan reads the file directly and moves its position, so the file is rewound before
    // libarchive reads from the start.
    state->redirections = rar5_redirections(state->source.file);
    if (auto rewound = state->source.file.seek(0, platform::File::SeekFrom::Start); !rewound) {
      return support::failure(std::move(rewound.error()));
    }
  }
  archive_read_set_callback_data(handle, &state->source);
  archive_read_set_read_callback(handle, read_source);
  archive_read_set_seek_callback(handle, seek_source);
  archive_read_set_skip_callback(handle, skip_source);
  // Opening already reads through the callbacks. On failure, the State's destructor frees the
  // handle.
  if (archive_read_open1(handle) != ARCHIVE_OK) {
    // Only a ZIP gets this second chance; any other failure returns libarchive's text.
    if (format == Format::Zip && is_bare_end_record(state->source.file)) {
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
  const int status = archive_read_next_header(state_->handle, &state_->entry);
  if (status == ARCHIVE_EOF) {
    return std::nullopt;
  }
  // ARCHIVE_OK and ARCHIVE_WARN go on, while the lower fatal codes fail the call.
  if (status < ARCHIVE_WARN) {
    return support::failure(state_->error_text());
  }
  archive_entry* entry = state_->entry;
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) {
    // The reader could not decode the name; a warning carries its reason.
    return support::failure(status == ARCHIVE_WARN ? state_->error_text() : "entry without a name");
  }
  Entry result;
  result.name = name;
  result.directory = archive_entry_filetype(entry) == AE_IFDIR;
  const bool symbolic = archive_entry_filetype(entry) == AE_IFLNK;
  // Counted only for entries that have a name, so a nameless entry does not shift the RAR 5
  // alignment.
  const std::size_t index = state_->entries_read++;
  state_->current =
      index < state_->redirections.size() ? state_->redirections[index] : Rar5Redirection::None;
  const bool junction = state_->current == Rar5Redirection::Junction;
  // Symbolic links, junctions found by the pre-scan and hard links all count as links.
  result.link = symbolic || junction || archive_entry_hardlink(entry) != nullptr;
  if (symbolic) {
    const char* target = archive_entry_symlink_utf8(entry);
    // Only symbolic links carry a target text; a junction or hard link leaves link_text empty.
    result.link_text = target != nullptr ? target : "";
  }
  return result;
}

support::Status ArchiveReader::skip_data() {
  if (archive_read_data_skip(state_->handle) != ARCHIVE_OK) {
    return support::failure(state_->error_text());
  }
  return {};
}

support::Status ArchiveReader::extract_data(platform::File& output) {
  // Refused before reading, because libarchive would deliver the copy as an empty file.
  if (state_->current == Rar5Redirection::FileCopy) {
    return support::failure("RAR file copy references are not supported");
  }
  std::uint64_t position = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // For a sparse entry, offset can run ahead of what was written so far; write_block fills the
    // gap.
    const int status = archive_read_data_block(state_->handle, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return {};
    }
    // A wrong checksum or length comes as a warning with the entry's last block: the block is
    // written like the others, and the entry fails all the same.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return support::failure(state_->error_text());
    }
    const auto bytes = std::span(static_cast<const std::byte*>(block), size);
    if (auto written = write_block(output, position, static_cast<std::uint64_t>(offset), bytes);
        !written) {
      return written;
    }
    // The warned block is already on disk, but the entry still fails with the reader's text.
    if (status == ARCHIVE_WARN) {
      return support::failure(state_->error_text());
    }
  }
}

// ---- extraction ----

namespace {

// The archive file opened by us, then by the reader; each failure under its own lead-in.
support::Result<ArchiveReader> open_archive(const std::filesystem::path& archive_path,
                                            ArchiveReader::Format format, std::string_view open_failed,
                                            std::string_view read_failed) {
  // The error's lead-in tells apart a file that cannot be opened and an archive libarchive cannot
  // read.
  auto file = platform::File::open_for_reading(archive_path);
  if (!file) {
    return fail(open_failed, display(archive_path), file.error());
  }
  auto reader = ArchiveReader::open(std::move(*file), format);
  if (!reader) {
    return fail(read_failed, display(archive_path), reader.error());
  }
  return reader;
}

}  // namespace

// Creates the target folder first and then opens the archive. Every entry must pass
// zip_enclosed_name, which joins it under the target. A name ending in a separator becomes a
// folder and anything else a file. The first failure ends extraction, and the files already
// written stay on disk.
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
      // index is the zero-based number of the entry that failed.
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
    // The trailing separator decides what is a folder, not the entry's directory flag.
    if (name.ends_with('/') || name.ends_with('\\')) {
      if (auto made = create_folder_with_parents(output); !made) {
        return fail(text::create_folder, display(output), made.error());
      }
      continue;
    }
    auto out = create_output_file(output);
    if (!out) {
      return support::failure(std::move(out.error()));
    }
    // A symbolic link becomes an ordinary file holding the link's text.
    auto written = (*entry)->link
                       ? out->write_all(std::as_bytes(std::span((*entry)->link_text)))
                       : reader->extract_data(*out);
    if (written) {
      // close is checked only after a successful write, and its own failure fails the entry as
      // well.
      written = out->close();
    }
    if (!written) {
      return fail(text::write_file, display(output), written.error());
    }
  }
}

// Maps a RAR entry name to a path relative to the target. The first component must equal
// strip_prefix without regard to ASCII case and is dropped. With prefix "Game", "game\data\a.dat"
// gives data\a.dat, "Game" alone gives an empty path, and "Other\a.dat" fails.
support::Result<std::filesystem::path> rar_entry_path(std::string_view name, std::string_view strip_prefix) {
  const auto components = support::windows_path_components(name);
  if (components.empty()) {
    return support::failure(std::string(text::rar_empty_path));
  }
  if (components.front().kind != support::WindowsComponentKind::Name) {
    return fail(text::rar_forbidden_path, name);
  }
  if (!equal_ascii_case_insensitive(components.front().text, strip_prefix)) {
    return fail(text::rar_outside_prefix, strip_prefix, name);
  }
  std::filesystem::path relative;
  // Every later component must also be a plain name; any other component kind fails the whole
  // entry.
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

// Opens the archive before it creates the target folder, so an unreadable archive leaves no folder
// behind. Any link entry fails the whole extraction. Folder entries become folders, and file
// entries must map under strip_prefix.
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
    // An empty path is the top folder's own entry, which is only skipped.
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
    auto out = create_output_file(output);
    if (!out) {
      return support::failure(std::move(out.error()));
    }
    auto written = reader->extract_data(*out);
    if (written) {
      written = out->close();
    }
    if (!written) {
      return fail(text::unpack_file, name, written.error());
    }
    ++written_files;
  }
  // An archive that holds only folders, or nothing at all, fails here.
  if (written_files == 0) {
    return fail(text::rar_no_files, strip_prefix);
  }
  return {};
}

}  // namespace talvoren::infrastructure
