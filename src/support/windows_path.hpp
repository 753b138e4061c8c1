#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace talvoren::support {

// Manifest and archive paths are Windows paths whatever system runs the launcher. This is the
// one parser that judges them, so the relative-path rule, the ZIP name rule and the RAR name
// rules cannot drift apart.

enum class WindowsComponentKind {
  Prefix,      // C:, \\server\share, \\.\device, \\?\anything
  Root,        // a separator right after the prefix, or at the start
  CurrentDir,  // "." (kept only as the very first component)
  ParentDir,   // ".."
  Name,        // an ordinary name
};

struct WindowsComponent {
  WindowsComponentKind kind;
  std::string_view text;
  bool operator==(const WindowsComponent&) const = default;
};

// Splits `path` into its components: both separators count (only "\" after a verbatim
// prefix), repeated and trailing separators yield nothing, "." is dropped unless it is first.
std::vector<WindowsComponent> windows_path_components(std::string_view path);

// True for a prefix followed by a root, and for every prefix other than a bare drive.
bool is_windows_path_absolute(std::string_view path);

// The ZIP enclosed-name rule: no NUL, no prefix or root first, and ".." never climbing above the
// start. The name comes back unchanged ("." and ".." left in it) when it is safe.
std::optional<std::string_view> zip_enclosed_name(std::string_view name);

// `base` followed by the components of a relative Windows path: names are appended, ".."
// removes the last appended name, "." adds nothing. Prefix and root components are never
// appended, so nothing can lead outside `base`; callers judge the path first.
std::filesystem::path join_windows_relative(const std::filesystem::path& base,
                                            std::string_view relative);

}  // namespace talvoren::support
