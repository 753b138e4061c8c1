/*
 * Both entry points answer a failure carrying "not yet" and never start a process or look at their
 * arguments; the blocking variant forwards everything to run_elevated unchanged.
 */
#include "infrastructure/artifacts/elevation.hpp"

namespace talvoren::infrastructure {

support::Result<std::int32_t> run_elevated(const std::filesystem::path&, std::span<const std::string>,
                                           std::string_view) {
  return support::failure("not yet");
}

support::Result<std::int32_t> run_elevated_blocking(const std::filesystem::path& file,
                                                    std::span<const std::string> arguments,
                                                    std::string_view label) {
  return run_elevated(file, arguments, label);
}

}  // namespace talvoren::infrastructure
