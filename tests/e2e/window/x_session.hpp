#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvoren::testing {

// A program started by a test; killed when it goes away unless it has ended.
class Child {
 public:
  // `standard_error`: a file that receives what the child writes there (empty: inherited).
  Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const std::vector<std::pair<std::string, std::string>>& environment = {},
        const std::filesystem::path& standard_error = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit code once it ended within `limit` (128 + N for a signal), none otherwise.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  bool running();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end and returns its standard output.
std::string run_and_read(const std::vector<std::string>& command);

// An Xvfb server of its own on a free display, started for the test program and set as DISPLAY.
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

// Polls `done` every 50 ms (running `step` in between) until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& step = {});

}  // namespace talvoren::testing
