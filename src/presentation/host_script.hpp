#pragma once

#include <string_view>

namespace talvoren::presentation {

// The source of the host object's user script (generated from host_script.js).
std::string_view host_script();

// The call of the script's event dispatcher that delivers one event.
inline constexpr std::string_view DISPATCH_CALL = "window.__TALVOREN_DISPATCH__({},{});";

// The name of the script message handler the host script posts to.
inline constexpr std::string_view MESSAGE_HANDLER = "talvoren";

}  // namespace talvoren::presentation
