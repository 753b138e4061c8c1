/*
 * Splits Windows path text into components on any host. parse_prefix finds a drive, UNC, device or
 * verbatim prefix and its length. windows_path_components then emits the prefix, an optional root,
 * and the remaining names, skipping empty components. The absolute test, the ZIP name check (which
 * tracks depth while walking the components) and the join (which appends only names and ".."
 * steps) all read paths through that one split.
 */
#include "support/windows_path.hpp"

namespace talvoren::support {
namespace {

// After a verbatim prefix only the backslash separates.
bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

// Where the component that starts at `from` ends: the next separator or the end.
std::size_t component_end(std::string_view path, std::size_t from, bool verbatim) {
  std::size_t i = from;
  while (i < path.size() && !is_separator(path[i], verbatim)) {
    ++i;
  }
  return i;
}

bool is_drive(std::string_view text) {
  // A letter and a colon are enough, so "C:" and "C:x" both have a drive prefix.
  if (text.size() < 2 || text[1] != ':') {
    return false;
  }
  const char letter = text[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

enum class PrefixKind { None, Drive, Verbatim, Other };

struct Prefix {
  PrefixKind kind = PrefixKind::None;
  std::size_t length = 0;
};

Prefix parse_prefix(std::string_view path) {
  if (path.starts_with("\\\\?\\UNC\\")) {
    // The prefix runs through server and share: "\\?\UNC\srv\sh\a" has the prefix
    // "\\?\UNC\srv\sh".
    const std::size_t server_end = component_end(path, 8, true);
    const std::size_t share_end =
        server_end < path.size() ? component_end(path, server_end + 1, true) : server_end;
    return {PrefixKind::Verbatim, share_end};
  }
  if (path.starts_with("\\\\?\\")) {
    // The prefix is the one component after "\\?\", such as "\\?\C:".
    return {PrefixKind::Verbatim, component_end(path, 4, true)};
  }
  if (path.starts_with("\\\\.\\")) {
    // Device paths are not verbatim, so "/" also ends their component.
    return {PrefixKind::Other, component_end(path, 4, false)};
  }
  if (path.starts_with("\\\\")) {
    const std::size_t server_end = component_end(path, 2, false);
    // An empty server, or a server with nothing after it, is not a prefix. Such a path then starts
    // with a root separator and names.
    if (server_end == 2 || server_end >= path.size()) {
      return {};
    }
    const std::size_t share_end = component_end(path, server_end + 1, false);
    // An empty share, as in "\\srv\\x", also rules out the prefix.
    if (share_end == server_end + 1) {
      return {};
    }
    return {PrefixKind::Other, share_end};
  }
  if (is_drive(path)) {
    return {PrefixKind::Drive, 2};
  }
  return {};
}

}  // namespace

std::vector<WindowsComponent> windows_path_components(std::string_view path) {
  std::vector<WindowsComponent> components;
  const Prefix prefix = parse_prefix(path);
  const bool verbatim = prefix.kind == PrefixKind::Verbatim;
  std::string_view rest = path.substr(prefix.length);
  if (prefix.kind != PrefixKind::None) {
    components.push_back({WindowsComponentKind::Prefix, path.substr(0, prefix.length)});
  }
  // Only one separator becomes the root. Any that follow produce empty components, which are
  // skipped.
  if (!rest.empty() && is_separator(rest.front(), verbatim)) {
    components.push_back({WindowsComponentKind::Root, rest.substr(0, 1)});
    rest.remove_prefix(1);
  }
  // A leading "." survives only in a path with neither prefix nor root, or after a bare drive.
  bool first = components.empty() ||
               (prefix.kind == PrefixKind::Drive && components.size() == 1);
  // Example: "./a/../b\" gives CurrentDir, Name "a", ParentDir, Name "b". The trailing separator
  // adds nothing.
  std::size_t from = 0;
  while (from < rest.size()) {
    const std::size_t end = component_end(rest, from, verbatim);
    const std::string_view text = rest.substr(from, end - from);
    if (text == ".") {
      if (first) {
        components.push_back({WindowsComponentKind::CurrentDir, text});
      }
    } else if (text == "..") {
      components.push_back({WindowsComponentKind::ParentDir, text});
    } else if (!text.empty()) {
      components.push_back({WindowsComponentKind::Name, text});
    }
    first = false;
    // Steps over the separator. At the end, `end` equals the size and the loop stops.
    from = end + 1;
  }
  return components;
}

bool is_windows_path_absolute(std::string_view path) {
  const Prefix prefix = parse_prefix(path);
  switch (prefix.kind) {
    case PrefixKind::None:
      // A rooted path without a prefix, such as "\x", is not absolute here.
      return false;
    case PrefixKind::Drive: {
      const std::string_view rest = path.substr(prefix.length);
      // "C:\x" is absolute, while "C:x" is relative to the drive's current folder.
      return !rest.empty() && is_separator(rest.front(), false);
    }
    case PrefixKind::Verbatim:
    case PrefixKind::Other:
      return true;
  }
  // Only a value outside the enumerators gets here.
  return false;
}

std::optional<std::string_view> zip_enclosed_name(std::string_view name) {
  // The file system would end the name at a NUL, so what is written would not be what was judged.
  if (name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // Counts the names entered so far. "a/../.." goes 1, 0, -1 and is refused, and so is "../a" at
  // its first step.
  long depth = 0;
  for (const WindowsComponent& component : windows_path_components(name)) {
    switch (component.kind) {
      case WindowsComponentKind::Prefix:
      case WindowsComponentKind::Root:
        return std::nullopt;
      case WindowsComponentKind::ParentDir:
        if (--depth < 0) {
          return std::nullopt;
        }
        break;
      case WindowsComponentKind::Name:
        ++depth;
        break;
      case WindowsComponentKind::CurrentDir:
        break;
    }
  }
  // Returns the caller's own view, so it lives only as long as the caller's text.
  return name;
}

std::filesystem::path join_windows_relative(const std::filesystem::path& base,
                                            std::string_view relative) {
  std::filesystem::path result = base;
  // Counts only the names added here, so ".." can remove those but never a part of `base`.
  std::size_t appended = 0;
  const auto step = [&](std::string_view name) {
    if (name == "..") {
      if (appended > 0) {
        result = result.parent_path();
        --appended;
      }
    } else if (!name.empty() && name != ".") {
      result /= std::filesystem::path(name);
      ++appended;
    }
  };
  // Prefix, root and "." components are passed over.
  for (const WindowsComponent& component : windows_path_components(relative)) {
    if (component.kind == WindowsComponentKind::ParentDir) {
      step(component.text);
    } else if (component.kind == WindowsComponentKind::Name) {
      // Only after a verbatim prefix can a name hold "/"; here it would separate (or begin
      // an absolute path that replaces the base), so its parts are steps of their own.
      for (std::size_t start = 0; start <= component.text.size();) {
        // "a/b" gives the steps "a" and "b". "a//b" gives an extra empty step, which is ignored.
        const std::size_t end = std::min(component.text.find('/', start), component.text.size());
        step(component.text.substr(start, end - start));
        start = end + 1;
      }
    }
  }
  return result;
}

}  // namespace talvoren::support
