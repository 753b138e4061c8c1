/*
 * Runs a program with administrator rights through the platform's elevation call, and turns each
 * outcome kind into either the child's exit code or a Polish message naming the operation by its
 * label. The arguments are joined into one command line with support::build_command_line before
 * the call. run_elevated_blocking wraps the same call in support::run_guarded_job.
 */
#include "infrastructure/elevation/elevation.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/elevation.hpp"
#include "support/command_line.hpp"
#include "support/guarded_job.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view cancelled = "Uruchomienie {} zostało anulowane.";
constexpr std::string_view start_failed = "Nie można uruchomić {} jako administrator: {}";
constexpr std::string_view no_process = "Proces {} nie udostępnił uchwytu.";
constexpr std::string_view wait_failed = "Oczekiwanie na proces {} nie powiodło się: {}";
constexpr std::string_view exit_code_unreadable = "Nie można odczytać kodu wyjścia procesu {}: {}";
}  // namespace text

}  // namespace

support::Result<std::int32_t> run_elevated(const std::filesystem::path& file,
                                           std::span<const std::string> arguments, std::string_view label) {
  using Kind = platform::ElevationOutcome::Kind;
  const platform::ElevationOutcome outcome =
      platform::run_as_administrator(file, support::build_command_line(arguments));
  // Only Kind::exited carries a usable exit code; every other kind becomes a message, and those
  // with an OS error append its text.
  switch (outcome.kind) {
    case Kind::exited:
      return outcome.exit_code;
    case Kind::cancelled:
      return support::failure(fmt::format(text::cancelled, label));
    case Kind::start_failed:
      return support::failure(fmt::format(text::start_failed, label, outcome.error.text()));
    case Kind::no_process:
      return support::failure(fmt::format(text::no_process, label));
    case Kind::wait_failed:
      return support::failure(fmt::format(text::wait_failed, label, outcome.error.text()));
    case Kind::exit_code_unreadable:
      return support::failure(fmt::format(text::exit_code_unreadable, label, outcome.error.text()));
  }
  // Reached only by a kind outside the listed ones; it reports an unreadable exit code.
  return support::failure(fmt::format(text::exit_code_unreadable, label, outcome.error.text()));
}

support::Result<std::int32_t> run_elevated_blocking(const std::filesystem::path& file,
                                                    std::span<const std::string> arguments,
                                                    std::string_view label) {
  // The lambda captures owned copies of the path, arguments and label, so the job does not depend
  // on the caller's span or views staying alive.
  return support::run_guarded_job(
      [file = std::filesystem::path(file), arguments = std::vector<std::string>(arguments.begin(), arguments.end()),
       label = std::string(label)] { return run_elevated(file, arguments, label); });
}

}  // namespace talvoren::infrastructure
