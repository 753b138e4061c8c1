/*
 * Unpacks a ZIP or a RAR archive into a target folder through ArchiveReader, failing with a Polish
 * message that names the archive, entry or path at fault. Both extractors open the archive with
 * open_archive, then take entries one by one from next_entry until it reports none, acting on each
 * entry before asking for the next. A ZIP entry's name is checked by zip_enclosed_name and joined
 * under the target; a RAR entry's name must begin with the given top folder, which is dropped, and
 * RAR links are refused. Files go through extract_to_file and folders through create_folders_job;
 * the first failure ends the extraction and leaves what was already written.
 */
#include "infrastructure/placing/archives.hpp"

#include <span>

#include <fmt/format.h>

#include "application/file_jobs.hpp"
#include "infrastructure/placing/archive_reader.hpp"
#include "support/ascii_case.hpp"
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
}  // namespace text

// The message texts are checked against their arguments when this is compiled.
template <class... Args>
std::unexpected<std::string> fail(fmt::format_string<const Args&...> format, const Args&... args) {
  // fmt::format_string makes a wrong count or type of arguments a compile error; the formatted
  // text becomes the failure's message.
  return support::failure(fmt::format(format, args...));
}

// A message of a path and an error, such as a failure to open an archive.
using PathMessage = fmt::format_string<const std::string&, const std::string&>;

// Creates the parent folder and then the file (emptied when present).
support::Result<platform::File> create_output_file(const std::filesystem::path& path) {
  // A bare file name has no parent, so no folder is made for it.
  if (path.has_parent_path()) {
    if (auto made = application::create_folders_job(path.parent_path()); !made) {
      return fail(text::create_folder, support::display_path(path.parent_path()), made.error());
    }
  }
  auto file = platform::File::create_for_writing(path);
  if (!file) {
    return fail(text::create_file, support::display_path(path), file.error().text());
  }
  return std::move(*file);
}

// The archive file opened by us, then by the reader; each failure under its own lead-in, naming
// the archive as `shown_as`.
support::Result<ArchiveReader> open_archive(const std::filesystem::path& archive_path,
                                            const std::filesystem::path& shown_as,
                                            ArchiveReader::Format format, PathMessage open_failed,
                                            PathMessage read_failed) {
  // Failures keep their two stages apart: the system's text when the file cannot be opened, the
  // reader's text when libarchive rejects it.
  auto file = platform::File::open_for_reading(archive_path);
  if (!file) {
    return fail(open_failed, support::display_path(shown_as), file.error().text());
  }
  auto reader = ArchiveReader::open(std::move(*file), format);
  if (!reader) {
    return fail(read_failed, support::display_path(shown_as), reader.error());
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
    // Closing is tried only after a successful write, so a write error is never replaced by a
    // close error; a failed close still fails the entry.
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
  return extract_zip(archive_path, target, archive_path);
}

support::Status extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& target,
                            const std::filesystem::path& shown_as) {
  // The target is made before the archive is opened, so a ZIP that fails to open still leaves it
  // behind; extract_rar opens first.
  if (auto made = application::create_folders_job(target); !made) {
    return fail(text::prepare_folder, support::display_path(target), made.error());
  }
  auto reader = open_archive(archive_path, shown_as, ArchiveReader::Format::Zip, text::open_archive,
                             text::read_archive);
  if (!reader) {
    return support::failure(std::move(reader.error()));
  }
  // `index` is the 0-based position of the entry being read, shown when reading it fails.
  for (std::size_t index = 0;; ++index) {
    auto entry = reader->next_entry();
    if (!entry) {
      return fail(text::read_entry, index, entry.error());
    }
    // No further entry ends the extraction as a success; an archive without entries leaves only
    // the target folder.
    if (!*entry) {
      return {};
    }
    const std::string& name = (*entry)->name;
    // A rejected name stops the extraction there; entries before it stay unpacked.
    const auto enclosed = support::zip_enclosed_name(name);
    if (!enclosed) {
      return support::failure(std::string(text::unsafe_path));
    }
    const std::filesystem::path output = support::join_windows_relative(target, *enclosed);
    // A folder is told by the trailing separator of its name, not by the entry's folder type; its
    // data is not read.
    if (name.ends_with('/') || name.ends_with('\\')) {
      if (auto made = application::create_folders_job(output); !made) {
        return fail(text::create_folder, support::display_path(output), made.error());
      }
      continue;
    }
    // A symbolic link becomes an ordinary file holding the link's stored text.
    const std::string shown = support::display_path(output);
    // A write failure names the output path, where the RAR extraction names the entry as stored.
    if (auto written = extract_to_file(*reader, output, text::write_file, shown); !written) {
      return written;
    }
  }
}

// Maps a RAR entry name to a path below the top folder `strip_prefix`: components Game, data,
// a.txt with the prefix "game" give data/a.txt, and the prefix alone gives an empty path.
support::Result<std::filesystem::path> rar_entry_path(std::string_view name, std::string_view strip_prefix) {
  const auto components = support::windows_path_components(name);
  if (components.empty()) {
    return support::failure(std::string(text::rar_empty_path));
  }
  // A first component of any kind other than a plain name fails before the prefix is compared.
  if (components.front().kind != support::WindowsComponentKind::Name) {
    return fail(text::rar_forbidden_path, name);
  }
  // The first component must equal `strip_prefix` under equals_ignoring_ascii_case; otherwise the
  // message shows both the required prefix and the entry name.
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
    relative /= support::path_from_utf8(component.text);
  }
  return relative;
}

support::Status extract_rar(const std::filesystem::path& archive_path,
                            const std::filesystem::path& target, std::string_view strip_prefix) {
  // Messages name the archive by its own path; the target folder is made only after the archive
  // opens.
  auto reader =
      open_archive(archive_path, archive_path, ArchiveReader::Format::Rar, text::open_rar, text::read_rar);
  if (!reader) {
    return support::failure(std::move(reader.error()));
  }
  if (auto made = application::create_folders_job(target); !made) {
    return fail(text::prepare_gta_folder, support::display_path(target), made.error());
  }
  // Counts only files written; folders and the skipped top folder do not count.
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
    // Any link, junction or hard link fails the whole extraction, before its path is checked.
    if ((*entry)->link) {
      return fail(text::rar_link, name);
    }
    const auto relative = rar_entry_path(name, strip_prefix);
    if (!relative) {
      return support::failure(relative.error());
    }
    // An empty path is the top folder itself: nothing is made for it and its data is passed over.
    if (relative->empty()) {
      if (auto skipped = reader->skip_data(); !skipped) {
        return fail(text::skip_top_folder, name, skipped.error());
      }
      continue;
    }
    const std::filesystem::path output = target / *relative;
    // Here the entry's folder type decides, unlike ZIP's trailing separator.
    if ((*entry)->directory) {
      if (auto made = application::create_folders_job(output); !made) {
        return fail(text::create_folder, support::display_path(output), made.error());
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
  // An archive holding only folders, or only the top folder, fails here, after those folders were
  // already made.
  if (written_files == 0) {
    return fail(text::rar_no_files, strip_prefix);
  }
  return {};
}

}  // namespace talvoren::infrastructure
