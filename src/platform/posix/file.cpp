/*
 * Implements File on POSIX descriptors. Every open goes through open_path, which adds O_CLOEXEC
 * and retries when a signal interrupts it, and the reads and writes retry on EINTR as well. The
 * Descriptor handle owns the descriptor and closes it in the destructor unless close() has
 * released it first.
 */
#include "platform/file.hpp"

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren::platform {
namespace {

std::unexpected<OsError> last_error() { return os_failure(errno); }

}  // namespace

int detail::close_descriptor(int descriptor) noexcept { return ::close(descriptor); }

OsResult<File> File::open_path(const std::filesystem::path& path, int flags, unsigned mode) {
  int descriptor = -1;
  do {
    // The mode only matters together with O_CREAT and is reduced by the process umask.
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    return last_error();
  }
  return File(descriptor);
}

OsResult<File> File::open_for_reading(const std::filesystem::path& path) { return open_path(path, O_RDONLY); }

// The same flags as open_for_reading, since POSIX has no share mode to keep others from changing
// the file.
OsResult<File> File::open_unchangeable(const std::filesystem::path& path) { return open_path(path, O_RDONLY); }

OsResult<File> File::create_for_writing(const std::filesystem::path& path) {
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC);
}

OsResult<File> File::create_private(const std::filesystem::path& path) {
  // O_EXCL with O_CREAT fails with EEXIST on any existing name, a dangling link included, and 0600
  // leaves the file to its owner alone.
  return open_path(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
}

OsResult<File> File::create_new(const std::filesystem::path& path) {
  return open_path(path, O_WRONLY | O_CREAT | O_EXCL);
}

OsResult<std::uint64_t> File::size() const {
  struct stat status {};
  if (::fstat(descriptor_.get(), &status) != 0) {
    return last_error();
  }
  return static_cast<std::uint64_t>(status.st_size);
}

OsResult<std::size_t> File::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t count = ::read(descriptor_.get(), buffer.data(), buffer.size());
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno != EINTR) {
      return last_error();
    }
  }
}

OsResult<void> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t count = ::write(descriptor_.get(), data.data(), data.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    if (count == 0) {
      // Nothing accepted: trying again would never end.
      return os_failure(EIO);
    }
    // A short write drops only the accepted bytes: 10 bytes with 4 accepted leaves 6 for the next
    // round.
    data = data.subspan(static_cast<std::size_t>(count));
  }
  return {};
}

OsResult<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    // An offset that no off_t can hold lies past any end, so it reads as the end of file rather
    // than as an error.
    return 0;
  }
  for (;;) {
    const ssize_t count = ::pread(descriptor_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno != EINTR) {
      return last_error();
    }
  }
}

OsResult<void> File::flush_to_disk() {
  if (::fsync(descriptor_.get()) != 0) {
    return last_error();
  }
  return {};
}

OsResult<void> File::close() {
  // Released first so the handle no longer owns the descriptor and the destructor cannot close it
  // again; an interrupted close counts as done, and an already closed File reports success.
  const int descriptor = descriptor_.release();
  if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) {
    return last_error();
  }
  return {};
}

}  // namespace talvoren::platform
