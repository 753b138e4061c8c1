/*
 * Reads an X server's root window through Xlib. fill paints the whole screen the fill colour,
 * pixel samples one point and count_near counts the pixels of a box that are close to a colour.
 * Each read fetches an XImage and frees it before returning.
 */
#include "startup/screen.hpp"

#include <stdexcept>

// Last: Xlib defines macros such as Status and Always.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvoren::bench {

// Compares the three low bytes one channel at a time; any channel off by more than 12 fails.
// Example: 0x16171B against 0x1A1A1A differs by 4, 3 and 1, so it counts as near.
bool near(unsigned long colour, unsigned long wanted) {
  for (const int shift : {0, 8, 16}) {
    const long a = static_cast<long>(colour >> shift & 0xFF);
    const long b = static_cast<long>(wanted >> shift & 0xFF);
    if (a - b > 12 || b - a > 12) {
      return false;
    }
  }
  return true;
}

Screen::Screen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) {
    throw std::runtime_error("cannot open display " + display);
  }
}

Screen::~Screen() { XCloseDisplay(display_); }

void Screen::fill() {
  const Window root = DefaultRootWindow(display_);
  XSetWindowBackground(display_, root, fill_colour);
  XClearWindow(display_, root);
  // XSync waits until the server has applied the fill, so reads made afterwards see it.
  XSync(display_, False);
}

unsigned long Screen::pixel(int x, int y) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return fill_colour;
  }
  // The mask keeps only 0xRRGGBB and drops any bits above them.
  const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

int Screen::count_near(int left, int top, int width, int height, unsigned long colour) {
  // One image of the whole box replaces a server round trip per pixel; an unreadable box counts
  // zero.
  XImage* image =
      XGetImage(display_, DefaultRootWindow(display_), left, top, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return 0;
  }
  int count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      count += near(XGetPixel(image, x, y) & 0xFFFFFF, colour) ? 1 : 0;
    }
  }
  XDestroyImage(image);
  return count;
}

}  // namespace talvoren::bench
