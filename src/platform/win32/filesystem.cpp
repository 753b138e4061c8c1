#include "platform/filesystem.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "platform/win32/wide_text.hpp"

namespace talvoren::platform {
namespace {

// A verbatim path (\\?\C:\..., \\?\UNC\server\share\...) reaches the system as written: only "\"
// separates, and the prefix with its drive or share is the root. Where that root ends, or
// nothing for any other path.
std::optional<std::size_t> verbatim_root_end(std::wstring_view path) {
  constexpr std::wstring_view verbatim = L"\\\\?\\";
  constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
  if (!path.starts_with(verbatim)) {
    return std::nullopt;
  }
  std::size_t end = verbatim.size();
  if (path.starts_with(unc)) {
    end = std::min(path.find(L'\\', unc.size()), path.size()) + 1;  // past the server
  }
  return std::min(path.find(L'\\', std::min(end, path.size())), path.size());  // the drive or share
}

// Creates one folder; one already there (links followed) is no failure.
OsResult<void> create_folder(const wchar_t* folder) {
  if (::CreateDirectoryW(folder, nullptr)) {
    return {};
  }
  const DWORD error = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(folder);
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return os_failure(static_cast<int>(error));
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
      return std::filesystem::path(std::move(path));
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
  const std::wstring& text = folder.native();
  if (const auto root = verbatim_root_end(text)) {
    // std::filesystem here splits a verbatim path at "?", so its components are found here.
    for (std::size_t end = *root; end < text.size();) {
      end = std::min(text.find(L'\\', end + 1), text.size());
      // A trailing or doubled separator names no folder of its own.
      if (text[end - 1] == L'\\') {
        continue;
      }
      if (auto made = create_folder(text.substr(0, end).c_str()); !made) {
        return made;
      }
    }
    return {};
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
    if (auto made = create_folder(prefix.c_str()); !made) {
      return made;
    }
  }
  return {};
}

OsResult<void> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    return win32::last_error();
  }
  return {};
}

}  // namespace talvoren::platform
