#include "platform/new_file.hpp"

#include "platform/file.hpp"

namespace talvoren::platform {

OsResult<void> create_new_file(const std::filesystem::path& path) {
  // The file's one owner opens it with the create-new semantics and closes it again here.
  auto created = File::create_new(path);
  if (!created) {
    return std::unexpected(created.error());
  }
  return {};
}

}  // namespace talvoren::platform
