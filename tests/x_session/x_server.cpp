/*
 * Runs a private Xvfb for tests and reads its screen back. The XServer constructor starts Xvfb
 * with -displayfd, reads the display number from a pipe and exports it as DISPLAY, so later X
 * clients, xwd and ask_to_close all reach that server. The destructor terminates and reaps it.
 * ask_to_close sends a window the request a window manager sends on close, and Screenshot::take
 * runs xwd, saves the raw dump and decodes it into one 24-bit value per pixel.
 */
#include "x_session/x_server.hpp"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "x_session/child_process.hpp"

namespace talvoren::testing {

XServer::XServer(int width, int height) : width_(width), height_(height) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Example: 1024 by 768 gives "1024x768x24".
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Xvfb picks a free display and writes its number to the descriptor given.
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0", screen,
                "-nolisten", "tcp", "-noreset"},
               {}, [&] {
                 ::close(pipe_ends[0]);
                 const int null = ::open("/dev/null", O_WRONLY);
                 ::dup2(null, STDERR_FILENO);
               });
  ::close(pipe_ends[1]);
  std::string number;
  char c;
  // If Xvfb exits before writing, the read sees end of file, because the parent's copy of the
  // write end is already closed; number stays empty and the constructor throws.
  while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  ::close(pipe_ends[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start");
  }
  // After setenv, XOpenDisplay(nullptr) and every process spawned later use this server.
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
}

// The blocking waitpid after SIGTERM makes sure the server is gone and reaped before the object
// is.
XServer::~XServer() {
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void ask_to_close(const std::string& window_id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    throw std::runtime_error("cannot open the display");
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  // stoul parses decimal, and text that is not a number throws.
  event.xclient.window = static_cast<Window>(std::stoul(window_id));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means data.l holds longs: the protocol atom first, then a timestamp.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the X protocol delivers the event to the client that created the
  // window.
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);  // flushes the request
}

Screenshot Screenshot::take(const std::filesystem::path& keep_as) {
  const std::string data = run_and_read({"xwd", "-root", "-silent"});
  std::filesystem::create_directories(keep_as.parent_path());
  std::ofstream(keep_as, std::ios::binary) << data;

  // XWD: a header of big-endian 32-bit fields, the colour map, then the rows.
  const auto field = [&](std::size_t index) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  // The header's 25 fields take 100 bytes, which covers every field read below.
  if (data.size() < 100) {
    throw std::runtime_error("xwd wrote no screenshot");
  }
  Screenshot shot;
  shot.width_ = static_cast<int>(field(4));
  shot.height_ = static_cast<int>(field(5));
  const bool msb_first = field(7) != 0;
  const std::size_t bytes_per_pixel = field(11) / 8;
  const std::size_t bytes_per_line = field(12);
  // Pixels follow the header (field 0 gives its size) and the colour map, which holds field 19
  // entries of 12 bytes each.
  const std::size_t offset = field(0) + field(19) * 12;
  // Only 24- and 32-bit pixels are accepted, and every row must be present.
  if (data.size() < offset + bytes_per_line * static_cast<std::size_t>(shot.height_) ||
      bytes_per_pixel < 3 || bytes_per_pixel > 4) {
    throw std::runtime_error("unexpected xwd format");
  }
  shot.pixels_.reserve(static_cast<std::size_t>(shot.width_) * static_cast<std::size_t>(shot.height_));
  for (int y = 0; y < shot.height_; ++y) {
    for (int x = 0; x < shot.width_; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + offset +
                      static_cast<std::size_t>(y) * bytes_per_line +
                      static_cast<std::size_t>(x) * bytes_per_pixel;
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < bytes_per_pixel; ++i) {
        // Bytes are assembled most significant first whatever order the file uses. Example: the
        // LSB-first bytes 33 22 11 00 give 0x00112233.
        const std::size_t at = msb_first ? i : bytes_per_pixel - 1 - i;
        value = value << 8 | p[at];
      }
      shot.pixels_.push_back(value & 0xFFFFFF);
    }
  }
  return shot;
}

// Rows are stored one after another, so (x, y) is at y * width + x; at() throws std::out_of_range
// past the end.
std::uint32_t Screenshot::pixel(int x, int y) const {
  return pixels_.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(x));
}

}  // namespace talvoren::testing
