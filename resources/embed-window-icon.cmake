# cmake -DINPUT=window.rgba -DOUTPUT=window_icon.cpp -P embed-window-icon.cmake
# The window's 32 x 32 RGBA pixels as the C++ array the window host hands to GTK; the same bytes as
# the WINDOW_ICON resource of the Windows executable.
file(READ ${INPUT} pixels HEX)
string(LENGTH "${pixels}" digits)
if(NOT digits EQUAL 8192)
  message(FATAL_ERROR "${INPUT}: expected 32 x 32 RGBA pixels (4096 bytes)")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${pixels}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
set(source "// Generated from the window's icon by embed-window-icon.cmake; do not edit.
#include \"presentation/window_icon.hpp\"

namespace talvoren::presentation {
namespace {
constexpr unsigned char pixels[] = {
  ${bytes}
};
static_assert(sizeof pixels == WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4);
}  // namespace

std::span<const unsigned char> window_icon_rgba() { return pixels; }

}  // namespace talvoren::presentation
")
# Written only when it changed, so that rendering the same icon again rebuilds nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL source)
  file(WRITE ${OUTPUT} "${source}")
endif()
