#pragma once

#include <string_view>

namespace talvoren::model::placeholder {

// The folder placeholders a manifest's destinations and installer arguments are written with.
inline constexpr std::string_view app_data = "${APP_DATA}";
inline constexpr std::string_view user_games = "${USER_GAMES}";
inline constexpr std::string_view gta_install_dir = "${GTA_INSTALL_DIR}";
inline constexpr std::string_view mta_user_dir = "${MTA_USER_DIR}";
inline constexpr std::string_view gta_dir = "${GTA_DIR}";
inline constexpr std::string_view mta_dir = "${MTA_DIR}";
inline constexpr std::string_view mta_resources = "${MTA_RESOURCES}";

}  // namespace talvoren::model::placeholder
