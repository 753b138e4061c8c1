/*
 * Runs the two jobs the launcher performs in an elevated copy of itself, and builds the command
 * lines that start them. A parent builds the arguments with elevated_resource_arguments or
 * elevated_uuid_arguments. In the child, run_elevated_mode reads the switch in the second process
 * argument, hands the rest to resource_job or uuid_job, and turns their Status into an exit code.
 * Both jobs first resolve and check the MTA:SA folder with validate_mta_directory and refuse any
 * argument count other than the one the builders write. The resource job verifies the archive's
 * size and checksum before extracting it.
 */
#include "infrastructure/artifacts/elevated_mode.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "infrastructure/artifacts/archives.hpp"
#include "infrastructure/artifacts/client_uuid.hpp"
#include "infrastructure/artifacts/elevation.hpp"
#include "infrastructure/artifacts/integrity.hpp"
#include "platform/environment.hpp"
#include "platform/filesystem.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
// User-facing messages, in Polish; unreadable_mta takes the operating system's error text as its
// one placeholder.
constexpr std::string_view no_archive = "Brak ścieżki archiwum zasobów.";
constexpr std::string_view no_mta = "Brak ścieżki instalacji MTA:SA.";
constexpr std::string_view unreadable_mta = "Nie można odczytać katalogu MTA:SA: {}";
constexpr std::string_view not_mta = "Wybrany katalog nie zawiera instalacji MTA:SA.";
constexpr std::string_view bad_size = "Nieprawidłowy rozmiar archiwum zasobów.";
constexpr std::string_view bad_integrity = "Nieprawidłowa suma kontrolna archiwum zasobów.";
constexpr std::string_view extra_resource_argument = "Nieprawidłowe argumenty instalacji zasobów.";
constexpr std::string_view extra_uuid_argument = "Nieprawidłowe argumenty tworzenia UUID.";
}  // namespace text

// Its presence as a regular file in the resolved folder is the only test that a folder holds
// MTA:SA.
constexpr std::string_view mta_executable = "Multi Theft Auto.exe";

// The arguments after the switch; argument 1 is the first of them.
class Arguments {
 public:
  explicit Arguments(std::span<const std::string> after_switch) : arguments_(after_switch) {}
  // Numbers count from 1, so with three arguments [3] is the third and [4] answers nullptr; the
  // jobs rely on that nullptr to detect both missing and surplus arguments.
  const std::string* operator[](std::size_t number) const {
    return number <= arguments_.size() ? &arguments_[number - 1] : nullptr;
  }

 private:
  std::span<const std::string> arguments_;
};

// An optional "+", then one or more decimal digits, the value within 64 bits.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  // Spaces, minus signs or a second "+" are turned away before any parsing, so "+42" gives 42 and
  // "4 2" gives no value.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // from_chars reports result_out_of_range for a value above 2^64 - 1, which the check below also
  // turns into no value; the end test confirms every digit was consumed.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Expects exactly four arguments: archive path, MTA:SA folder, archive size in bytes and integrity
// string, checked in that order so the first problem decides the message.
support::Status resource_job(const Arguments& arguments) {
  const std::string* archive = arguments[1];
  if (archive == nullptr) {
    return support::failure(std::string(text::no_archive));
  }
  if (arguments[2] == nullptr) {
    return support::failure(std::string(text::no_mta));
  }
  const auto mta_dir = validate_mta_directory(*arguments[2]);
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
  // A fifth argument makes the call invalid rather than ignored, matching the four values
  // elevated_resource_arguments writes after the switch.
  if (arguments[5] != nullptr) {
    return support::failure(std::string(text::extra_resource_argument));
  }
  // Nothing is extracted unless the archive matches the size and integrity the parent passed.
  if (auto verified = verify_file(*archive, *size, *integrity); !verified) {
    return verified;
  }
  // Extraction uses the canonical folder from validate_mta_directory, not the raw argument, and
  // targets mods/deathmatch/resources beneath it.
  return extract_zip(*archive, *mta_dir / "mods" / "deathmatch" / "resources");
}

// Expects exactly one argument, the MTA:SA folder, as written by elevated_uuid_arguments.
support::Status uuid_job(const Arguments& arguments) {
  if (arguments[1] == nullptr) {
    return support::failure(std::string(text::no_mta));
  }
  const auto mta_dir = validate_mta_directory(*arguments[1]);
  if (!mta_dir) {
    return support::failure(mta_dir.error());
  }
  if (arguments[2] != nullptr) {
    return support::failure(std::string(text::extra_uuid_argument));
  }
  return create_client_uuid(*mta_dir);
}

}  // namespace

// Answers no value when the process was not started with a known job switch, so the caller can
// carry on with normal start-up; otherwise 0 for success and 1 for failure.
std::optional<int> run_elevated_mode() {
  const std::vector<std::string> all = platform::process_arguments();
  // The first element, the executable, is never looked at.
  if (all.size() < 2) {
    return std::nullopt;
  }
  const std::string& job_switch = all[1];
  // Only the arguments after the switch, so argument 1 of each job is the third process argument.
  const Arguments arguments{std::span(all).subspan(2)};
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
    // An exception from a job becomes an ordinary failure, so it still ends in exit code 1 with
    // its message on stderr.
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

// Resolves the folder to its final path and accepts it only when the MTA:SA executable is a
// regular file inside; the result is the resolved path.
support::Result<std::filesystem::path> validate_mta_directory(const std::filesystem::path& folder) {
  auto canonical = platform::final_path(folder);
  if (!canonical) {
    return support::failure(fmt::format(text::unreadable_mta, canonical.error().text()));
  }
  // A filesystem error while testing the file counts the same as a missing executable.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(*canonical / mta_executable, ignored)) {
    return support::failure(std::string(text::not_mta));
  }
  return std::move(*canonical);
}

std::vector<std::string> elevated_resource_arguments(const std::filesystem::path& archive,
                                                     const std::filesystem::path& mta_dir,
                                                     std::uint64_t size, std::string_view integrity) {
  // The order and the decimal size must stay in step with resource_job, which reads these
  // positions and parses the size with parse_size.
  return {std::string(elevated_resource_install_switch), support::display_path(archive),
          support::display_path(mta_dir), std::to_string(size), std::string(integrity)};
}

std::vector<std::string> elevated_uuid_arguments(const std::filesystem::path& mta_dir) {
  return {std::string(elevated_uuid_install_switch), support::display_path(mta_dir)};
}

}  // namespace talvoren::infrastructure
