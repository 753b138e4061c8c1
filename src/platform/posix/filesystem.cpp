#include "platform/filesystem.hpp"

#include <cerrno>
#include <cstdlib>

#include "support/handle.hpp"

namespace talvoren::platform {
namespace {

void free_text(char* text) noexcept { std::free(text); }

}  // namespace

OsResult<std::filesystem::path> final_path(const std::filesystem::path& folder) {
  const support::Handle<char*, free_text> resolved(::realpath(folder.c_str(), nullptr));
  if (!resolved) {
    return os_failure(errno);
  }
  return std::filesystem::path(resolved.get());
}

}  // namespace talvoren::platform
