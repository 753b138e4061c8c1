#include "infrastructure/elevated_mode/elevated_mode.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "infrastructure/checking/integrity.hpp"
#include "infrastructure/client_files/client_uuid.hpp"
#include "infrastructure/elevation/elevated_command_line.hpp"
#include "infrastructure/placing/archives.hpp"
#include "model/game_layout.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/filesystem.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view no_archive = "Brak ścieżki archiwum zasobów.";
constexpr std::string_view no_mta = "Brak ścieżki instalacji MTA:SA.";
constexpr std::string_view unreadable_mta = "Nie można odczytać katalogu MTA:SA: {}";
constexpr std::string_view not_mta = "Wybrany katalog nie zawiera instalacji MTA:SA.";
constexpr std::string_view bad_size = "Nieprawidłowy rozmiar archiwum zasobów.";
constexpr std::string_view bad_integrity = "Nieprawidłowa suma kontrolna archiwum zasobów.";
constexpr std::string_view extra_resource_argument = "Nieprawidłowe argumenty instalacji zasobów.";
constexpr std::string_view extra_uuid_argument = "Nieprawidłowe argumenty tworzenia UUID.";
}  // namespace text

// The arguments after the switch; argument 1 is the first of them.
class Arguments {
 public:
  explicit Arguments(std::span<const std::string> after_switch) : arguments_(after_switch) {}
  const std::string* operator[](std::size_t number) const {
    return number <= arguments_.size() ? &arguments_[number - 1] : nullptr;
  }

 private:
  std::span<const std::string> arguments_;
};

// A private copy of the archive in the temporary folder, removed with this object. The archive
// itself lies where the unprivileged launcher downloaded it, so any program of that user could
// change it between the check and the extraction; the job checks and extracts the copy, which
// only it can write.
class StagedArchive {
 public:
  static support::Result<StagedArchive> copy_of(const std::filesystem::path& archive) {
    const std::filesystem::path folder = platform::temporary_directory();
    for (int attempt = 0;; ++attempt) {
      std::filesystem::path path =
          folder / fmt::format("talvoren-zasoby-{}-{}.zip", platform::current_process_id(), attempt);
      // A new name only: never a file or link someone else put there. Only this process may
      // open it, whatever the permissions of the archive it copies.
      auto created = platform::File::create_private(path);
      if (!created) {
        if (created.error().names_existing_file() && attempt < 100) {
          continue;
        }
        return support::failure(created.error().text());
      }
      StagedArchive staged(std::move(path));
      if (auto copied = copy_into(archive, *created); !copied) {
        return support::failure(copied.error().text());
      }
      return staged;
    }
  }

  StagedArchive(StagedArchive&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagedArchive& operator=(StagedArchive&&) = delete;
  ~StagedArchive() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagedArchive(std::filesystem::path path) : path_(std::move(path)) {}

  static platform::OsResult<void> copy_into(const std::filesystem::path& archive, platform::File& copy) {
    auto source = platform::File::open_for_reading(archive);
    if (!source) {
      return std::unexpected(source.error());
    }
    std::vector<std::byte> buffer(128 * 1024);
    for (;;) {
      const auto count = source->read(buffer);
      if (!count) {
        return std::unexpected(count.error());
      }
      if (*count == 0) {
        return copy.close();
      }
      if (auto written = copy.write_all(std::span(buffer).first(*count)); !written) {
        return written;
      }
    }
  }

  std::filesystem::path path_;
};

// An optional "+", then one or more decimal digits, the value within 64 bits.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

support::Status resource_job(const Arguments& arguments) {
  const std::string* archive = arguments[1];
  if (archive == nullptr) {
    return support::failure(std::string(text::no_archive));
  }
  if (arguments[2] == nullptr) {
    return support::failure(std::string(text::no_mta));
  }
  const auto mta_dir = validate_mta_directory(support::path_from_utf8(*arguments[2]));
  if (!mta_dir) {
    return support::failure(mta_dir.error());
  }
  // Only ASCII digits pass, so a text that is not Unicode is refused here too.
  const auto size = arguments[3] != nullptr ? parse_size(*arguments[3]) : std::nullopt;
  if (!size) {
    return support::failure(std::string(text::bad_size));
  }
  const std::string* integrity = arguments[4];
  if (integrity == nullptr || !support::is_valid_utf8(*integrity)) {
    return support::failure(std::string(text::bad_integrity));
  }
  if (arguments[5] != nullptr) {
    return support::failure(std::string(text::extra_resource_argument));
  }
  const std::filesystem::path archive_path = support::path_from_utf8(*archive);
  if (auto verified = verify_file(archive_path, *size, *integrity); !verified) {
    return verified;
  }
  const auto staged = StagedArchive::copy_of(archive_path);
  if (!staged) {
    return support::failure(staged.error());
  }
  // What gets extracted is the copy, so the copy is what must match; the messages still name
  // the archive the command line gave, as the copy is gone by the time anyone reads them.
  if (auto verified = verify_file(staged->path(), *size, *integrity); !verified) {
    return verified;
  }
  return extract_zip(staged->path(), model::mta_resources_folder(*mta_dir), archive_path);
}

support::Status uuid_job(const Arguments& arguments) {
  if (arguments[1] == nullptr) {
    return support::failure(std::string(text::no_mta));
  }
  const auto mta_dir = validate_mta_directory(support::path_from_utf8(*arguments[1]));
  if (!mta_dir) {
    return support::failure(mta_dir.error());
  }
  if (arguments[2] != nullptr) {
    return support::failure(std::string(text::extra_uuid_argument));
  }
  return create_client_uuid(*mta_dir);
}

}  // namespace

std::optional<int> run_elevated_mode() { return run_elevated_mode(platform::process_arguments()); }

std::optional<int> run_elevated_mode(std::span<const std::string> all) {
  // The first element, the executable, is never looked at.
  if (all.size() < 2) {
    return std::nullopt;
  }
  const std::string& job_switch = all[1];
  const Arguments arguments{all.subspan(2)};
  support::Status outcome;
  try {
    if (job_switch == elevated_resource_install_switch) {
      outcome = resource_job(arguments);
    } else if (job_switch == elevated_uuid_install_switch) {
      outcome = uuid_job(arguments);
    } else {
      return std::nullopt;
    }
  } catch (const std::exception& error) {
    outcome = support::failure(error.what());
  }
  if (outcome) {
    return 0;
  }
  // Nobody may be listening (a process started through the prompt has no console); the exit
  // code is what the parent reads.
  std::fputs((outcome.error() + "\n").c_str(), stderr);
  std::fflush(stderr);
  return 1;
}

support::Result<std::filesystem::path> validate_mta_directory(const std::filesystem::path& folder) {
  auto canonical = platform::final_path(folder);
  if (!canonical) {
    return support::failure(fmt::format(text::unreadable_mta, canonical.error().text()));
  }
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(*canonical / model::mta_executable, ignored)) {
    return support::failure(std::string(text::not_mta));
  }
  return std::move(*canonical);
}

}  // namespace talvoren::infrastructure
