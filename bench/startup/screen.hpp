#pragma once

#include <string>

// Xlib's display connection, named here without its header and its macros.
struct _XDisplay;

namespace talvoren::bench {

// The colour the screen is filled with before a start: drawn by neither program.
inline constexpr unsigned long fill_colour = 0xFF00FF;

// Equal within the rounding of antialiased edges.
bool near(unsigned long colour, unsigned long wanted);

// The screen of an X server, read pixel by pixel through Xlib.
class Screen {
 public:
  explicit Screen(const std::string& display);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Fills the whole screen with the fill colour.
  void fill();
  // 0xRRGGBB; the fill colour where the pixel cannot be read.
  unsigned long pixel(int x, int y);
  // How many pixels of the box are near `colour`.
  int count_near(int left, int top, int width, int height, unsigned long colour);

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace talvoren::bench
