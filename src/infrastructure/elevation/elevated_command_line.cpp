#include "infrastructure/elevation/elevated_command_line.hpp"

#include "platform/filesystem.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {

std::vector<std::string> elevated_resource_arguments(const std::filesystem::path& archive,
                                                     const std::filesystem::path& mta_dir,
                                                     std::uint64_t size, std::string_view integrity) {
  // The elevated copy starts in a folder of the system's choosing: it is handed full paths.
  return {std::string(elevated_resource_install_switch), support::display_path(platform::full_path(archive)),
          support::display_path(platform::full_path(mta_dir)), std::to_string(size), std::string(integrity)};
}

std::vector<std::string> elevated_uuid_arguments(const std::filesystem::path& mta_dir) {
  return {std::string(elevated_uuid_install_switch), support::display_path(platform::full_path(mta_dir))};
}

}  // namespace talvoren::infrastructure
