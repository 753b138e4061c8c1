#include "infrastructure/client_files/shortcut.hpp"

#include <algorithm>
#include <filesystem>
#include <span>

#include <fmt/format.h>

#include "infrastructure/checking/path_rules.hpp"
#include "infrastructure/elevation/launcher_path.hpp"
#include "infrastructure/http/url.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view bad_address = "Manifest zawiera nieprawidłowy adres serwera.";
constexpr std::string_view bad_scheme = "Manifest zawiera niedozwolony protokół skrótu.";
constexpr std::string_view no_profile = "Nie znaleziono profilu użytkownika.";
}  // namespace text

// The URL parser drops tabs and line breaks, so the address is judged as written: the file is read
// line by line, and a control character would let the address add lines of its own.
bool holds_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string shortcut_content(std::string_view connect_url, const std::filesystem::path& icon) {
  return fmt::format("[InternetShortcut]\r\nURL={}\r\nIconFile={}\r\nIconIndex=0\r\n", connect_url,
                     support::display_path(icon));
}

}  // namespace

support::Status create_shortcut(std::string_view name, std::string_view connect_url) {
  const auto url = http::Url::parse(connect_url);
  if (!url || holds_control_character(connect_url)) {
    return support::failure(std::string(text::bad_address));
  }
  if (url->scheme() != "mtasa" || url->host().empty()) {
    return support::failure(std::string(text::bad_scheme));
  }
  const auto profile = platform::environment_variable("USERPROFILE");
  if (!profile) {
    return support::failure(std::string(text::no_profile));
  }
  const std::filesystem::path desktop = support::path_from_utf8(*profile) / "Desktop";
  const auto executable = launcher_executable_path();
  if (!executable) {
    return support::failure(executable.error());
  }
  // The folder is not created: a profile without a desktop gets the system's own answer.
  auto file = platform::File::create_for_writing(desktop / (sanitize_file_name(name) + ".url"));
  if (!file) {
    return support::failure(file.error().text());
  }
  const std::string content = shortcut_content(connect_url, *executable);
  if (auto written = file->write_all(std::as_bytes(std::span(content))); !written) {
    return support::failure(written.error().text());
  }
  return platform::with_text(file->close());
}

support::Status DesktopShortcutCreator::create_shortcut(const std::string& name,
                                                        const std::string& connect_url) {
  return infrastructure::create_shortcut(name, connect_url);
}

}  // namespace talvoren::infrastructure
