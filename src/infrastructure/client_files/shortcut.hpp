#pragma once

#include <string>
#include <string_view>

#include "application/ports.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// Writes "<name>.url" on the desktop inside the user's profile: an Internet shortcut to the
// game server's "mtasa://" address, with the launcher's own icon. The address is written
// exactly as given; an existing shortcut of that name is overwritten.
support::Status create_shortcut(std::string_view name, std::string_view connect_url);

class DesktopShortcutCreator final : public application::ShortcutCreator {
 public:
  support::Status create_shortcut(const std::string& name, const std::string& connect_url) override;
};

}  // namespace talvoren::infrastructure
