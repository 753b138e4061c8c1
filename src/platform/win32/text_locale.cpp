#include "platform/text_locale.hpp"

namespace talvoren::platform {

// The archive reader converts names through the Windows code-page calls, not the C locale, so
// there is nothing to switch here.
Utf8TextLocale::Utf8TextLocale() = default;
Utf8TextLocale::~Utf8TextLocale() = default;

}  // namespace talvoren::platform
