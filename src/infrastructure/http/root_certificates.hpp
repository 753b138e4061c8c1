#pragma once

#include <string_view>

namespace talvoren::infrastructure::http {

// The root certificates built into the client (PEM, one after another): the Mozilla list Debian's
// ca-certificates ships in a build for a system whose own store the launcher does not read
// (Windows), empty in a build that trusts the system's root certificates.
std::string_view built_in_root_certificates();

}  // namespace talvoren::infrastructure::http
