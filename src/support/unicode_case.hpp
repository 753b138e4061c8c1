#pragma once

#include <string>
#include <string_view>

namespace talvoren::support {

// The Unicode full lower-case mapping of the whole text, context included: a capital sigma that
// ends a word (a cased character before it, none after) becomes the final sigma. The same in
// every locale: no Turkish or Lithuanian rules. Broken UTF-8 is first shown as U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace talvoren::support
