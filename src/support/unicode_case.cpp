#include "support/unicode_case.hpp"

#include <glib.h>

#include <algorithm>

#include "support/handle.hpp"
#include "support/utf8.hpp"

namespace talvoren::support {
namespace {

void free_text(gchar* text) noexcept { g_free(text); }
using GlibText = Handle<gchar*, free_text>;

}  // namespace

std::string unicode_lower(std::string_view text) {
  const std::string valid = to_valid_utf8(text);
  // GLib stops at a NUL, so each run between NULs is mapped on its own.
  std::string result;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(valid.find('\0', start), valid.size());
    const GlibText lower(g_utf8_strdown(valid.data() + start, static_cast<gssize>(end - start)));
    result += lower.get();
    if (end == valid.size()) {
      return result;
    }
    result += '\0';
    start = end + 1;
  }
}

}  // namespace talvoren::support
