#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// The thumbprint without its spaces and colons; everything else stays as written.
std::string normalize_thumbprint(std::string_view thumbprint);

}  // namespace talvoren::infrastructure
