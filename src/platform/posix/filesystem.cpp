#include "platform/filesystem.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include "support/handle.hpp"

namespace talvoren::platform {
namespace {

void free_text(char* text) noexcept { std::free(text); }

bool names_a_folder(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

OsResult<std::filesystem::path> final_path(const std::filesystem::path& folder) {
  const support::Handle<char*, free_text> resolved(::realpath(folder.c_str(), nullptr));
  if (!resolved) {
    return os_failure(errno);
  }
  return std::filesystem::path(resolved.get());
}

std::filesystem::path full_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full;
}

OsResult<void> create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) {
    return os_failure(ENOENT);
  }
  // Mostly the folder or its parent is there already: a call or two instead of two for every
  // component. Anything else takes the walk from the top, which tells the first fault.
  if (names_a_folder(folder)) {
    return {};
  }
  if (const auto parent = folder.parent_path();
      !parent.empty() && parent != folder && names_a_folder(parent) && ::mkdir(folder.c_str(), 0777) == 0) {
    return {};
  }
  std::filesystem::path prefix;
  for (const auto& component : folder) {
    // A trailing separator adds an empty last component.
    if (component.empty()) {
      continue;
    }
    prefix /= component;
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      continue;
    }
    const int error = errno;
    if (error == EEXIST && names_a_folder(prefix)) {
      continue;
    }
    return os_failure(error);
  }
  return {};
}

OsResult<void> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    return std::unexpected(OsError::from(error));
  }
  return {};
}

}  // namespace talvoren::platform
