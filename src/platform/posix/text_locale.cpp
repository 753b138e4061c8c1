#include "platform/text_locale.hpp"

#include <locale.h>

namespace talvoren::platform {

Utf8TextLocale::Utf8TextLocale() {
  // Made once and kept for the life of the process; swapping it in per thread is cheap.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 != static_cast<locale_t>(nullptr)) {
    previous_ = ::uselocale(utf8);
  }
}

Utf8TextLocale::~Utf8TextLocale() {
  if (previous_ != nullptr) {
    ::uselocale(static_cast<locale_t>(previous_));
  }
}

}  // namespace talvoren::platform
