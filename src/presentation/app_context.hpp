#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "presentation/page_files.hpp"
#include "support/result.hpp"

namespace talvoren::presentation {

// The only window, created from these settings at start.
struct MainWindowSettings {
  std::string_view label = "main";
  std::string_view page = "index.html";
  int width = 1240;  // inner size in logical pixels, fixed
  int height = 760;
  std::string_view title = "Talvoren Launcher";
  bool decorations = false;  // the page draws its own title bar
  bool resizable = false;
  bool centred = true;
  std::array<std::uint8_t, 4> background{0x15, 0x16, 0x1A, 0xFF};  // shown before the page paints
};

struct ApplicationSettings {
  std::string_view product_name = "Talvoren Launcher";
  std::string_view version;
  std::string_view identifier;
  std::string_view description =
      "Launcher to download all necessary files for Talvoren and launch the game.";
  std::string_view authors = "Talvoren";
};

// The window operations the page may ask for; there are no others.
enum class WindowOperation { Minimize, Close, StartDragging };
inline constexpr std::array<std::pair<std::string_view, WindowOperation>, 3> WINDOW_OPERATIONS{{
    {"minimize", WindowOperation::Minimize},
    {"close", WindowOperation::Close},
    {"startDragging", WindowOperation::StartDragging},
}};

// Everything the window application is built from.
struct ApplicationContext {
  MainWindowSettings window;
  ApplicationSettings application;
  std::string content_security_policy;
  PageFileTable page_files;
  std::string page_origin = "talvoren://localhost";
};

// Fails when the build settings or the embedded files cannot make a window that works.
support::Result<ApplicationContext> build_application_context(
    std::span<const EmbeddedFile> files, std::string_view manifest_url);

}  // namespace talvoren::presentation
