#include "platform/filesystem.hpp"

#include <string>

#include "platform/file.hpp"
#include "platform/win32/wide_text.hpp"

namespace talvoren::platform {
namespace {

// The system answers in the verbatim form (\\?\C:\..., \\?\UNC\server\share\...), which
// std::filesystem here takes for a relative path. Where the plain form names the same folder
// (it fits MAX_PATH), that form is given instead.
std::wstring without_verbatim_prefix(std::wstring path) {
  constexpr std::wstring_view verbatim = L"\\\\?\\";
  constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
  if (path.starts_with(unc) && path.size() - unc.size() + 2 < MAX_PATH) {
    return L"\\\\" + path.substr(unc.size());
  }
  const bool drive = path.size() >= verbatim.size() + 3 && path.starts_with(verbatim) &&
                     path[verbatim.size() + 1] == L':' && path[verbatim.size() + 2] == L'\\';
  if (drive && path.size() - verbatim.size() < MAX_PATH) {
    return path.substr(verbatim.size());
  }
  return path;
}

}  // namespace

OsResult<std::filesystem::path> final_path(const std::filesystem::path& folder) {
  // A folder opens only with backup semantics; nothing is read or written through the handle.
  const detail::Descriptor opened(win32::from_handle(
      ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!opened) {
    return win32::last_error();
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(win32::as_handle(opened.get()), path.data(),
                                                     static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) {
      return win32::last_error();
    }
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(without_verbatim_prefix(std::move(path)));
    }
    path.resize(length);  // the size needed, its NUL included
  }
}

std::filesystem::path full_path(const std::filesystem::path& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      return path;
    }
    if (length < full.size()) {
      full.resize(length);
      return std::filesystem::path(full);
    }
    full.resize(length);  // the size needed, its NUL included
  }
}

OsResult<void> create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) {
    return os_failure(ERROR_PATH_NOT_FOUND);
  }
  std::filesystem::path prefix;
  for (const auto& component : folder) {
    // A trailing separator adds an empty last component.
    if (component.empty()) {
      continue;
    }
    prefix /= component;
    // The drive and the root are there already.
    if (!prefix.has_relative_path()) {
      continue;
    }
    if (::CreateDirectoryW(prefix.c_str(), nullptr)) {
      continue;
    }
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    return os_failure(static_cast<int>(error));
  }
  return {};
}

}  // namespace talvoren::platform
