#include "platform/file.hpp"

#include <limits>

#include "platform/win32/wide_text.hpp"

namespace talvoren::platform {
namespace {

using win32::as_handle;

// What File::open_path's flags mean here.
enum OpenKind : int { for_reading, unchangeable, for_writing, new_private, new_shared };

// Every open here shares reading, writing and deletion, as a POSIX open does.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

int detail::close_descriptor(NativeFile descriptor) noexcept { return ::CloseHandle(as_handle(descriptor)) ? 0 : -1; }

OsResult<File> File::open_path(const std::filesystem::path& path, int flags, unsigned /*mode*/) {
  DWORD access = GENERIC_WRITE;
  DWORD share = share_all;
  DWORD disposition = CREATE_NEW;
  switch (flags) {
    case for_reading:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case unchangeable:
      // Others may read and run it, never write, rename or delete it.
      access = GENERIC_READ;
      share = FILE_SHARE_READ;
      disposition = OPEN_EXISTING;
      break;
    case for_writing:
      disposition = CREATE_ALWAYS;
      break;
    case new_private:
      // No one else may open it while this handle lives.
      share = 0;
      break;
    default:
      break;
  }
  // No FILE_FLAG_OPEN_REPARSE_POINT: like open(), links are followed; CREATE_NEW fails on a
  // link of that name all the same.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return win32::last_error();
  }
  return File(win32::from_handle(handle));
}

OsResult<File> File::open_for_reading(const std::filesystem::path& path) { return open_path(path, for_reading); }

OsResult<File> File::open_unchangeable(const std::filesystem::path& path) { return open_path(path, unchangeable); }

OsResult<File> File::create_for_writing(const std::filesystem::path& path) { return open_path(path, for_writing); }

OsResult<File> File::create_private(const std::filesystem::path& path) { return open_path(path, new_private); }

OsResult<File> File::create_new(const std::filesystem::path& path) { return open_path(path, new_shared); }

OsResult<std::uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(as_handle(descriptor_.get()), &size)) {
    return win32::last_error();
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

OsResult<std::size_t> File::read(std::span<std::byte> buffer) {
  DWORD count = 0;
  const DWORD wanted = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
  if (!::ReadFile(as_handle(descriptor_.get()), buffer.data(), wanted, &count, nullptr)) {
    // The end of a pipe is the end of its data.
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      return 0;
    }
    return win32::last_error();
  }
  return count;
}

OsResult<void> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    DWORD count = 0;
    const DWORD wanted = data.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(data.size());
    if (!::WriteFile(as_handle(descriptor_.get()), data.data(), wanted, &count, nullptr)) {
      return win32::last_error();
    }
    if (count == 0) {
      // Nothing accepted: trying again would never end.
      return os_failure(ERROR_WRITE_FAULT);
    }
    data = data.subspan(count);
  }
  return {};
}

OsResult<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  // Beyond what a file can hold; the largest offsets would also name the file pointer instead.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return 0;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD count = 0;
  const DWORD wanted = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
  if (!::ReadFile(as_handle(descriptor_.get()), buffer.data(), wanted, &count, &at)) {
    // A read that starts at or past the end fails with this instead of reading nothing.
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      return 0;
    }
    return win32::last_error();
  }
  return count;
}

OsResult<void> File::flush_to_disk() {
  if (!::FlushFileBuffers(as_handle(descriptor_.get()))) {
    return win32::last_error();
  }
  return {};
}

OsResult<void> File::close() {
  const detail::NativeFile descriptor = descriptor_.release();
  if (descriptor != -1 && !::CloseHandle(as_handle(descriptor))) {
    return win32::last_error();
  }
  return {};
}

}  // namespace talvoren::platform
