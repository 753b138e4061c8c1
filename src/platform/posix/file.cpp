#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.hpp"

namespace talvoren::platform {
namespace {

std::unexpected<std::string> last_error() { return support::failure(system_error_text(errno)); }

}  // namespace

support::Result<File> File::open_path(const std::filesystem::path& path, int flags) {
  int handle = -1;
  do {
    handle = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    return last_error();
  }
  return File(handle);
}

support::Result<File> File::open_for_reading(const std::filesystem::path& path) {
  return open_path(path, O_RDONLY);
}

support::Result<File> File::create_for_writing(const std::filesystem::path& path) {
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC);
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) {
      ::close(handle_);
    }
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) {
    ::close(handle_);
  }
}

support::Result<std::uint64_t> File::size() const {
  struct stat status {};
  if (::fstat(handle_, &status) != 0) {
    return last_error();
  }
  return static_cast<std::uint64_t>(status.st_size);
}

support::Result<std::size_t> File::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t count = ::read(handle_, buffer.data(), buffer.size());
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno != EINTR) {
      return last_error();
    }
  }
}

support::Status File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t count = ::write(handle_, data.data(), data.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    data = data.subspan(static_cast<std::size_t>(count));
  }
  return {};
}

support::Result<std::uint64_t> File::seek(std::int64_t offset, SeekFrom from) {
  const int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(handle_, static_cast<off_t>(offset), whence);
  if (position < 0) {
    return last_error();
  }
  return static_cast<std::uint64_t>(position);
}

support::Status File::close() {
  const int handle = handle_;
  handle_ = -1;
  if (handle >= 0 && ::close(handle) != 0 && errno != EINTR) {
    return last_error();
  }
  return {};
}

}  // namespace talvoren::platform
