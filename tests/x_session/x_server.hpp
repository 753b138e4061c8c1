#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvoren::testing {

// An Xvfb server of its own on a free display, started for this program and set as its DISPLAY.
class XServer {
 public:
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int pid_ = -1;
  std::string display_;
  int width_;
  int height_;
};

// Asks a window to close the way a window manager does when the user closes it (Alt+F4, the
// frame's close button): a WM_PROTOCOLS message naming WM_DELETE_WINDOW. `window_id` as xdotool
// prints it.
void ask_to_close(const std::string& window_id);

// A screenshot of the whole screen (xwd), as RGB pixels.
class Screenshot {
 public:
  static Screenshot take(const std::filesystem::path& keep_as);
  std::uint32_t pixel(int x, int y) const;  // 0xRRGGBB
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace talvoren::testing
