#pragma once

#include <span>

namespace talvoren::presentation {

// The window's own icon: one image, rows top down, four bytes (red, green, blue, alpha) a pixel.
// Rendered from the application's artwork at build time, the same pixels the Windows executable
// carries for its window.
inline constexpr int WINDOW_ICON_SIZE = 32;
std::span<const unsigned char> window_icon_rgba();

}  // namespace talvoren::presentation
