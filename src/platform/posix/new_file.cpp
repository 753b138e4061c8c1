#include "platform/new_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "support/handle.hpp"

namespace talvoren::platform {

OsResult<void> create_new_file(const std::filesystem::path& path) {
  // O_EXCL gives the create-new semantics; POSIX has no share modes, every open is shared.
  const support::Handle<int, ::close, -1> created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created) {
    return os_failure(errno);
  }
  return {};
}

}  // namespace talvoren::platform
