/*
 * Turns error codes into OsError values that hold Windows codes, and turns those into readable
 * text. Codes from the system category pass through unchanged. Any others are read as errno values
 * and mapped to a matching Windows code, with ERROR_GEN_FAILURE for codes not listed. text asks
 * the system for the message, trims its trailing line break and appends the numeric code.
 */
#include "platform/os_error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "platform/win32/wide_text.hpp"
#include "support/handle.hpp"

namespace talvoren::platform {
namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text with LocalAlloc, so LocalFree
// releases it.
void free_message(wchar_t* text) noexcept { ::LocalFree(text); }

// The C runtime's errno values that libstdc++'s file-system calls report, as the Windows codes
// the same failure has.
int windows_code_of_errno(int value) {
  switch (value) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTDIR: return ERROR_DIRECTORY;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_BUSY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

OsError OsError::from(const std::error_code& error) {
  // Any category other than the system one is read as holding errno values.
  if (error.category() == std::system_category()) {
    return OsError{error.value()};
  }
  return OsError{windows_code_of_errno(error.value())};
}

std::string OsError::text() const {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Owns the system's buffer so it is freed on every return. When FormatMessageW fails, the length
  // is zero and the message falls back to the unknown-error text.
  const support::Handle<wchar_t*, free_message> owned(buffer);
  std::wstring_view message(buffer, length);
  // The system's texts end with a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  if (message.empty()) {
    return fmt::format("Unknown error (os error {})", code);
  }
  return fmt::format("{} (os error {})", win32::narrow(message), code);
}

// ERROR_FILE_EXISTS comes from CreateFileW with CREATE_NEW. ERROR_ALREADY_EXISTS comes from folder
// creation, and from EEXIST as mapped above.
bool OsError::names_existing_file() const { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

}  // namespace talvoren::platform
