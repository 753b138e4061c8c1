#include "infrastructure/client_files/client_uuid.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "infrastructure/elevation/elevated_command_line.hpp"
#include "infrastructure/elevation/elevation.hpp"
#include "infrastructure/elevation/launcher_path.hpp"
#include "platform/file.hpp"
#include "platform/filesystem.hpp"
#include "support/guarded_job.hpp"
#include "support/utf8.hpp"
#include "support/uuid.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view no_mta = "Nie znaleziono katalogu MTA:SA potrzebnego do utworzenia UUID.";
constexpr std::string_view elevated_code =
    "Utworzenie identyfikatora UUID z uprawnieniami administratora zakończyło się kodem {}.";
constexpr std::string_view unreadable = "Nie można odczytać istniejącego UUID {}: {}";
constexpr std::string_view no_parent = "Nieprawidłowa ścieżka pliku UUID.";
constexpr std::string_view folder_failed = "Nie można utworzyć katalogu UUID {}: {}";
constexpr std::string_view create_failed = "Nie można utworzyć pliku UUID {}: {}";
constexpr std::string_view write_failed = "Nie można zapisać pliku UUID {}: {}";
constexpr std::string_view flush_failed = "Nie można utrwalić pliku UUID {}: {}";
// What a text reader reports for bytes that are not UTF-8.
constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";
constexpr std::string_view no_random = "the system's random source failed";
// The operation in the elevation prompt's messages.
constexpr std::string_view elevation_label = "utworzenia identyfikatora UUID";
}  // namespace text

// A new version 7 identifier in its 36-character form. The sequence keeps identifiers made by
// this process in order, even within one millisecond.
std::string new_uuid_text() {
  static std::mutex mutex;
  static support::UuidV7Sequence sequence;
  std::array<std::uint8_t, support::UuidV7Sequence::random_bytes> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw std::runtime_error(std::string(text::no_random));
  }
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::lock_guard lock(mutex);
  return support::format_uuid(sequence.next(static_cast<std::uint64_t>(now.count()), random));
}

// The whole file as text, or the reason it cannot be read as UTF-8.
support::Result<std::string> read_text(const std::filesystem::path& path) {
  auto content = platform::with_text(platform::read_whole_file(path));
  if (content && !support::is_valid_utf8(*content)) {
    return support::failure(std::string(text::not_utf8));
  }
  return content;
}

bool holds_version_7(std::string_view content) {
  const auto uuid = support::parse_uuid(support::trim_unicode_white_space(content));
  return uuid && support::uuid_version(*uuid) == 7;
}

}  // namespace

std::filesystem::path client_uuid_path(const std::filesystem::path& mta_dir) {
  return mta_dir / "mods" / "deathmatch" / "priv" / "B935F1" / "TLVR-Core" / "uuid";
}

support::Status create_client_uuid(const std::filesystem::path& mta_dir) {
  const std::filesystem::path path = client_uuid_path(mta_dir);
  const std::string shown = support::display_path(path);
  std::error_code ignored;
  // A folder in its place, or attributes that cannot be read, count as no file.
  if (std::filesystem::is_regular_file(path, ignored)) {
    const auto content = read_text(path);
    if (!content) {
      return support::failure(fmt::format(text::unreadable, shown, content.error()));
    }
    if (holds_version_7(*content)) {
      return {};
    }
  }
  if (!path.has_parent_path()) {
    return support::failure(std::string(text::no_parent));
  }
  const std::filesystem::path folder = path.parent_path();
  if (auto created = platform::create_folders(folder); !created) {
    return support::failure(
        fmt::format(text::folder_failed, support::display_path(folder), created.error().text()));
  }
  const std::string uuid = new_uuid_text();
  // Written in place, no temporary file: a half-written file reads as invalid and is written
  // again next time.
  auto file = platform::File::create_for_writing(path);
  if (!file) {
    return support::failure(fmt::format(text::create_failed, shown, file.error().text()));
  }
  if (auto written = file->write_all(std::as_bytes(std::span(uuid))); !written) {
    return support::failure(fmt::format(text::write_failed, shown, written.error().text()));
  }
  if (auto flushed = file->flush_to_disk(); !flushed) {
    return support::failure(fmt::format(text::flush_failed, shown, flushed.error().text()));
  }
  if (auto closed = file->close(); !closed) {
    return support::failure(fmt::format(text::write_failed, shown, closed.error().text()));
  }
  return {};
}

support::Status ensure_client_uuid(const application::InstallLocations& locations) {
  if (!locations.mta_dir) {
    return support::failure(std::string(text::no_mta));
  }
  const std::filesystem::path& mta_dir = *locations.mta_dir;
  // The write test walks up to the nearest folder that exists, so a missing "priv" tree is
  // judged by what is there.
  if (application::is_directory_writable(client_uuid_path(mta_dir).parent_path())) {
    return support::run_guarded_job([mta_dir] { return create_client_uuid(mta_dir); });
  }
  const auto launcher = launcher_executable_path();
  if (!launcher) {
    return support::failure(launcher.error());
  }
  const std::vector<std::string> arguments = elevated_uuid_arguments(mta_dir);
  const auto code = run_elevated_blocking(*launcher, arguments, text::elevation_label);
  if (!code) {
    return support::failure(code.error());
  }
  if (*code != 0) {
    return support::failure(fmt::format(text::elevated_code, *code));
  }
  return {};
}

}  // namespace talvoren::infrastructure
