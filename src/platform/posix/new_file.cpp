#include "platform/new_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace talvoren::platform {

OsResult<void> create_new_file(const std::filesystem::path& path) {
  // O_EXCL gives the create-new semantics; POSIX has no share modes, every open is shared.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return os_failure(errno);
  }
  ::close(fd);
  return {};
}

}  // namespace talvoren::platform
