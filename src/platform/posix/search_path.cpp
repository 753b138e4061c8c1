/*
 * Looks for a program by trying folders in order: the running executable's folder when asked, then
 * each absolute entry of PATH. The first regular file that passes an X_OK access check is
 * returned. Otherwise the error says whether anything of that name was found at all.
 */
#include "platform/posix/search_path.hpp"

#include <cerrno>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/environment.hpp"

namespace talvoren::platform {

OsResult<std::filesystem::path> search_path(const std::filesystem::path& name, SearchOwnFolder own_folder) {
  std::vector<std::filesystem::path> folders;
  if (own_folder == SearchOwnFolder::yes) {
    if (const auto executable = current_executable_path()) {
      folders.push_back(executable->parent_path());
    }
  }
  // An unset PATH reads as empty. Empty and relative entries are skipped: "/usr/bin::bin" searches
  // only /usr/bin.
  const std::string path_variable = environment_variable("PATH").value_or("");
  std::string_view rest = path_variable;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path folder(rest.substr(0, colon));
    if (folder.is_absolute()) {
      folders.push_back(folder);
    }
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  int error = ENOENT;
  for (const auto& folder : folders) {
    const std::filesystem::path candidate = folder / name;
    std::error_code status_error;
    // An error while checking the file counts as no file there.
    if (!std::filesystem::is_regular_file(candidate, status_error)) {
      continue;
    }
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    // EACCES is only remembered; the search goes on, so a runnable file in a later folder still
    // wins.
    error = EACCES;
  }
  return os_failure(error);
}

}  // namespace talvoren::platform
