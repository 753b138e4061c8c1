/*
 * Maps each hive to a .reg file in the registry folder, then reads it or rewrites it. load reads
 * the whole file and parses it. update checks permission first, so a refused write creates no
 * folder or lock file. It then takes an exclusive flock on a companion .lock file and reloads the
 * hive. The caller's change is applied, and only when it reports a difference is a temporary file
 * written beside the hive, synced, and renamed over it.
 */
#include "platform/posix/registry_store.hpp"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/posix/registry_text.hpp"

namespace talvoren::platform {
namespace {

// A hive that cannot be read as registry text.
constexpr int unreadable_hive = EBADMSG;

using detail::Descriptor;

std::filesystem::path home_folder() {
  // A non-empty HOME wins; otherwise the password entry of the effective user; "/" when even that
  // lookup fails.
  if (auto home = environment_variable("HOME"); home && !home->empty()) {
    return *home;
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

std::filesystem::path registry_directory() {
  if (auto folder = environment_variable("TALVOREN_REGISTRY_DIR"); folder && !folder->empty()) {
    return *folder;
  }
  std::filesystem::path config;
  // A relative XDG_CONFIG_HOME is ignored and ~/.config is used, as the XDG base-directory rules
  // require.
  if (auto xdg = environment_variable("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    config = *xdg;
  } else {
    config = home_folder() / ".config";
  }
  return config / "talvoren" / "registry";
}

namespace registry {

std::filesystem::path hive_file(RegistryHive hive) {
  return registry_directory() / fmt::format("{}.reg", registry_hive_name(hive));
}

OsResult<Hive> load(RegistryHive hive) {
  const std::filesystem::path file = hive_file(hive);
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor) {
    // Only a missing file counts as empty; permission or other open errors are returned as they
    // are.
    if (errno == ENOENT) {
      return Hive{};  // a missing file is a hive with no keys
    }
    return os_failure(errno);
  }
  std::string bytes;
  char buffer[16 * 1024];
  // Reads until read returns zero, retrying when a signal interrupts it.
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_failure(errno);
    }
    if (count == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  auto parsed = read_hive_text(registry_hive_name(hive), bytes);
  // Any parse failure becomes the single EBADMSG code, whatever line caused it.
  if (!parsed) {
    return os_failure(unreadable_hive);
  }
  return std::move(*parsed);
}

OsResult<void> check_writable(RegistryHive hive) {
  const std::filesystem::path file = hive_file(hive);
  // euidaccess checks the effective ids, which are the ones open and rename will use.
  if (::euidaccess(file.c_str(), W_OK) == 0) {
    return {};
  }
  if (errno != ENOENT) {
    return os_failure(errno);
  }
  std::filesystem::path folder = file.parent_path();
  // Example: for a file in ~/.config/talvoren/registry where only ~/.config exists, the walk stops
  // at ~/.config, and that folder needs write and search permission. has_relative_path stops the
  // walk at "/".
  while (::euidaccess(folder.c_str(), F_OK) != 0 && folder.has_relative_path()) {
    folder = folder.parent_path();  // folders still to be made need the nearest existing one
  }
  if (::euidaccess(folder.c_str(), W_OK | X_OK) != 0) {
    return os_failure(errno);
  }
  return {};
}

OsResult<void> update(RegistryHive hive, const Change& change) {
  if (auto writable = check_writable(hive); !writable) {
    return writable;
  }
  const std::filesystem::path file = hive_file(hive);
  std::error_code made;
  std::filesystem::create_directories(file.parent_path(), made);
  if (made) {
    return os_failure(made.value());
  }
  const std::filesystem::path lock_path = file.string() + ".lock";
  // The lock file outlives this write and may belong to another user (root's elevated copy).
  // A lock needs no write access: whoever may write the hive only has to read the lock file.
  const Descriptor lock(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) {
    return os_failure(errno);
  }
  static_cast<void>(::fchmod(lock.get(), 0644));  // whatever the umask; refused harmlessly to others
  // Blocks until other writers release the lock, retrying after signals; the lock is released when
  // the descriptor closes as the function returns.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return os_failure(errno);
    }
  }
  // Reading again under the lock means a write another process finished since any earlier read is
  // built upon, not overwritten.
  auto content = load(hive);
  if (!content) {
    return std::unexpected(content.error());
  }
  auto changed = change(*content);
  if (!changed) {
    return std::unexpected(changed.error());
  }
  // An unchanged hive is not rewritten, so the file and its timestamps stay as they were.
  if (!*changed) {
    return {};
  }

  std::string temporary = file.string() + ".XXXXXX";
  // The temporary file sits in the hive's own folder, so the rename stays within one filesystem.
  const Descriptor output(::mkstemp(temporary.data()));
  if (!output) {
    return os_failure(errno);
  }
  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return os_failure(error);
  };
  struct stat previous {};
  // A rewritten hive keeps the permission bits, owner and group of the file it replaces.
  if (::stat(file.c_str(), &previous) == 0) {
    ::fchmod(output.get(), previous.st_mode & 07777);
    // Root writing someone's hive leaves it theirs; for anyone else this changes nothing.
    static_cast<void>(::fchown(output.get(), previous.st_uid, previous.st_gid));
  } else {
    // umask can only be read by setting it, so it is restored at once; the new file gets 0666 less
    // the mask, as a plain open would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(output.get(), 0666 & ~mask);
  }
  const std::string text = write_hive_text(registry_hive_name(hive), *content);
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t count = ::write(output.get(), text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  // Syncing before the rename means the name never points to contents that are not yet on disk.
  if (::fsync(output.get()) != 0) {
    return fail(errno);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    return fail(errno);
  }
  return {};
}

}  // namespace registry
}  // namespace talvoren::platform
