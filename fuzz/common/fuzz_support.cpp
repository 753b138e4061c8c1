/*
 * Shared helpers for the fuzz targets: splitting text, writing manifests, a signer built from a
 * fixed seed, repairing RAR 5 header CRCs, and turning fuzz input into archive entries. It also
 * keeps one worker folder per process, in which each input's archive and extraction target live.
 * After an input runs, Sandbox::check_nothing_written_outside walks that folder with getdents64
 * and openat, allowing only the archive file and the target folder at the top. It checks and
 * deletes the target tree as it goes, so the next input starts with no target. Every violation
 * goes through broken, which aborts for libFuzzer to record.
 */
#include "common/fuzz_support.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/archive_writers.hpp"
#include "common/pooled_blocks.hpp"
#include "common/temp_dir.hpp"
#include "model/manifest_json.hpp"
#include "support/handle.hpp"
#include "support/json_writer.hpp"

namespace talvoren::fuzz {

// Cuts at the first NUL. With no NUL, find gives npos and substr keeps the whole text.
std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Returns at most `limit` pieces, and the last piece holds the unsplit rest. For example,
// "a\nb\nc" with limit 2 gives "a" and "b\nc". A trailing newline yields a final empty piece, and
// limit 0 behaves like 1.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  while (lines.size() + 1 < limit) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.push_back(text);
  return lines;
}

std::string write_manifest(const model::Manifest& manifest) {
  namespace json = support::json;
  std::string out;
  {
    json::ObjectWriter object(out);
    json::write_string(object.key("release"), manifest.release);
    json::write_string(object.key("minimumLauncherVersion"), manifest.minimumLauncherVersion);
    json::ArrayWriter stages(object.key("stages"));
    for (const auto& stage : manifest.stages) {
      model::write_manifest_stage(stage, stages.element());
    }
  }
  return out;
}

namespace {

// Builds an Ed25519 key from the fixed seed and writes it as PEM to a memory BIO, then hands that
// PEM to EnvelopeSigner::from_pem. The signing key is therefore the same in every run and every
// process. Any failure throws, because no fuzz target can go on without the signer.
tools::EnvelopeSigner make_fuzz_signer() {
  // A fixed private scalar seed: 0x01, 0x02, ... 0x20.
  std::array<std::uint8_t, 32> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) {
    seed[i] = static_cast<std::uint8_t>(i + 1);
  }
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (key == nullptr || bio == nullptr ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("fuzz key: cannot be made");
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, so it is used before bio is freed at the end of the
  // function.
  const long length = BIO_get_mem_data(bio.get(), &data);
  auto signer = tools::EnvelopeSigner::from_pem(std::string_view(data, static_cast<std::size_t>(length)));
  if (!signer) {
    throw std::runtime_error(signer.error());
  }
  return std::move(*signer);
}

}  // namespace

const tools::EnvelopeSigner& fuzz_signer() {
  // The function-local statics build the signer and its hex key once, on first use, and every
  // input shares them.
  static const tools::EnvelopeSigner signer = make_fuzz_signer();
  return signer;
}

const std::string& fuzz_public_key_hex() {
  static const std::string key = fuzz_signer().public_key_hex();
  return key;
}

namespace {

// A RAR 5 variable-length integer at `at`; none when it runs past the end or beyond 64 bits.
std::optional<std::uint64_t> read_vint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at++]));
    value |= (byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

// Prepends the signature unless it is already there. It then walks the headers that follow,
// overwriting each header's four CRC bytes with the CRC-32 of its size field and body, stored
// little-endian. Fuzzed headers thus pass the CRC check and reach the parsing behind it.
std::string as_rar5_with_header_crcs(std::string_view bytes) {
  constexpr std::string_view signature{"Rar!\x1A\x07\x01\x00", 8};
  std::string archive = bytes.starts_with(signature) ? std::string(bytes) : std::string(signature) + std::string(bytes);
  std::size_t position = signature.size();
  // Each header: CRC-32, its size, then the header (type, flags, extra size, data size, ...).
  while (position + 4 < archive.size()) {
    std::size_t at = position + 4;
    const auto size = read_vint(archive, at);
    // A zero or oversized header size ends the walk, and the remaining bytes stay as they are.
    if (!size || *size == 0 || *size > archive.size() - at) {
      break;
    }
    const std::size_t end = at + static_cast<std::size_t>(*size);
    // The CRC covers the size field through the header's end. For example, at position 8 with a
    // one-byte size field holding 10: at is 13 and end is 23, so the CRC runs over the 11 bytes
    // from 12 to 22.
    const std::uint32_t crc = testing::crc32(std::string_view(archive).substr(position + 4, end - position - 4));
    for (int i = 0; i < 4; ++i) {
      archive[position + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    }
    // header is cut at end, so the flag fields below cannot be read from past this header.
    const std::string_view header = std::string_view(archive).substr(0, end);
    std::size_t field = at;
    const auto type = read_vint(header, field);
    const auto flags = read_vint(header, field);
    if (!type || !flags) {
      break;
    }
    std::optional<std::uint64_t> data_size = 0;
    // With flag 0x01 an extra-area size follows; it is only checked to be readable and then
    // skipped. With flag 0x02 a data size follows, and that many bytes after the header are
    // stepped over.
    if ((*flags & 0x01) != 0 && !read_vint(header, field)) {
      break;
    }
    if ((*flags & 0x02) != 0) {
      data_size = read_vint(header, field);
    }
    // An unreadable data size, or a data area running past the archive, stops the walk.
    if (!data_size || *data_size > archive.size() - end) {
      break;
    }
    position = end + static_cast<std::size_t>(*data_size);
  }
  return archive;
}

std::vector<testing::ArchiveEntrySpec> entries_from(FuzzedDataProvider& input,
                                                    std::span<const testing::EntryKind> kinds) {
  std::vector<testing::ArchiveEntrySpec> entries;
  // Up to 8 entries are made, fewer when the input runs out. Each has a kind picked from `kinds`,
  // a name of at most 96 bytes and data of at most 512 bytes; kinds must not be empty.
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    testing::ArchiveEntrySpec entry;
    entry.kind = kinds[input.ConsumeIntegralInRange<std::size_t>(0, kinds.size() - 1)];
    entry.name = input.ConsumeRandomLengthString(96);
    entry.data = input.ConsumeRandomLengthString(512);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool stays_within(const std::filesystem::path& base, const std::filesystem::path& path) {
  // The check is lexical: the path is cut at any NUL and normalized, and the base is normalized
  // and stripped of trailing slashes. The path must equal the base or continue after it with '/'.
  // With base /w/target, the paths /w/target and /w/target/a pass, while /w/targetx and
  // /w/target/../b (normalized to /w/b) do not. Symbolic links are not resolved.
  const std::string seen = std::filesystem::path(std::string(up_to_nul(path.native()))).lexically_normal();
  std::string inside = base.lexically_normal();
  while (inside.size() > 1 && inside.ends_with('/')) {
    inside.pop_back();
  }
  std::string_view rest(seen);
  if (!rest.starts_with(inside)) {
    return false;
  }
  rest.remove_prefix(inside.size());
  return rest.empty() || rest.front() == '/' || inside == "/";
}

namespace {

std::filesystem::path scratch_base() {
  // Uses TALVOREN_FUZZ_SCRATCH when it is set and non-empty, else /dev/shm when that is a folder,
  // else the system temporary folder.
  if (const char* named = std::getenv("TALVOREN_FUZZ_SCRATCH"); named != nullptr && *named != '\0') {
    return named;
  }
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

class WorkerFolder {
 public:
  WorkerFolder() {
    std::string pattern = (scratch_base() / "talvoren-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the new folder's name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("the worker's folder cannot be made: " + pattern);
    }
    path_ = pattern;
  }
  ~WorkerFolder() {
    std::error_code ignored;
    // Runs when the static is destroyed at process exit, removing the folder and all it holds;
    // errors are ignored.
    std::filesystem::remove_all(path_, ignored);
  }
  WorkerFolder(const WorkerFolder&) = delete;
  WorkerFolder& operator=(const WorkerFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& worker_folder() {
  // Each process gets one folder, made on the first call and shared by every Sandbox.
  static const WorkerFolder folder;
  return folder.path();
}

namespace {

// The number of bytes each getdents64 call may fill; a folder with more entries is read over
// several calls.
constexpr std::size_t listing_size = 32 * 1024;

int close_folder(int descriptor) noexcept { return ::close(descriptor); }
using OpenFolder = support::Handle<int, close_folder, -1>;

OpenFolder open_folder(int at, const char* name) {
  // O_NOFOLLOW makes a symbolic link in place of a folder fail to open rather than be followed,
  // and O_DIRECTORY rejects anything that is not a folder.
  return OpenFolder(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A folder's place in a walk, for naming an entry only when a check fails.
struct Level {
  // parent leads to the enclosing level and is null at the top. name views either the worker
  // folder's path or a d_name in a listing buffer, and that text must outlive the Level.
  const Level* parent;
  std::string_view name;
};

std::string path_of(const Level& level, std::string_view name) {
  // Each ancestor's name is inserted in front with a slash, innermost first. For example, levels
  // "/w" and "target" with name "a" give "/w/target/a".
  std::string path(name);
  for (const Level* at = &level; at != nullptr; at = at->parent) {
    path.insert(0, std::string(at->name) + "/");
  }
  return path;
}

std::string failure_of(const Level& level, std::string_view name) {
  // errno is saved first, because building the path can change it.
  const int error = errno;
  return path_of(level, name) + ": " + std::strerror(error);
}

// One listing buffer per depth of the walk, kept between inputs: a walk allocates nothing.
std::byte* listing_buffer(std::size_t depth) {
  static std::vector<std::unique_ptr<std::byte[]>> buffers;
  // A buffer is added only when the walk goes deeper than any walk before it. Each depth needs its
  // own buffer, because the caller's entry name points into its buffer while a deeper folder is
  // listed.
  while (buffers.size() <= depth) {
    buffers.push_back(std::make_unique_for_overwrite<std::byte[]>(listing_size));
  }
  return buffers[depth].get();
}

// The entries of an open folder, a listing at a time; `visit` is called with each entry but "."
// and "..", and may remove what it was given.
template <class Visit>
void for_each_entry(int folder, const Level& level, std::size_t depth, Visit visit) {
  std::byte* buffer = listing_buffer(depth);
  for (;;) {
    // A return of 0 marks the end of the folder. Within the returned bytes, entries are stepped
    // through by their d_reclen.
    const ssize_t count = ::getdents64(folder, buffer, listing_size);
    if (count < 0) {
      broken("the folders written can be listed", failure_of(level, ""));
    }
    if (count == 0) {
      return;
    }
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") {
        visit(*entry);
      }
    }
  }
}

// The entry's type as the listing gives it; asked of the file system where the listing does not
// tell, and for a plain file whose links are counted (into `status`).
unsigned char type_of(int folder, const dirent64& entry, struct stat& status, const Level& level,
                      bool count_links) {
  // The listing's type is used unless it is unknown, or unless it is a plain file whose links must
  // be counted, which only fstatat tells. Otherwise status stays zeroed. Anything that is neither
  // a plain file nor a folder comes back as DT_LNK.
  if (entry.d_type != DT_UNKNOWN && (entry.d_type != DT_REG || !count_links)) {
    return entry.d_type;
  }
  if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    broken("what was written can be examined", failure_of(level, entry.d_name));
  }
  return S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
}

void check_and_remove_folder(int parent, const Level& level, const char* name, std::size_t depth,
                             std::size_t& files);

// Checks everything below the open folder, removing each entry once it has been checked.
void check_and_empty(int folder, const Level& level, std::size_t depth, std::size_t& files) {
  for_each_entry(folder, level, depth, [&](const dirent64& entry) {
    struct stat status {};
    const unsigned char type = type_of(folder, entry, status, level, true);
    if (type == DT_DIR) {
      check_and_remove_folder(folder, level, entry.d_name, depth + 1, files);
      return;
    }
    if (type != DT_REG) {
      broken("only plain files and folders are made", path_of(level, entry.d_name));
    }
    // st_nlink can be read here because type_of stats every plain file when count_links is true.
    if (status.st_nlink != 1) {
      broken("no hard links are made", path_of(level, entry.d_name));
    }
    // Each file is unlinked as soon as it passes its checks and is then counted into files.
    if (::unlinkat(folder, entry.d_name, 0) != 0) {
      broken("the files written can be removed", failure_of(level, entry.d_name));
    }
    ++files;
  });
}

// The folder `name` in the open folder `parent`: what is below it checked and removed, then itself.
void check_and_remove_folder(int parent, const Level& level, const char* name, std::size_t depth,
                             std::size_t& files) {
  {
    // The folder is opened in its own block, so its descriptor is closed before the folder itself
    // is removed.
    const OpenFolder folder = open_folder(parent, name);
    if (!folder) {
      broken("the folders written can be opened", failure_of(level, name));
    }
    check_and_empty(folder.get(), Level{&level, name}, depth, files);
  }
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) {
    broken("the folders written can be removed", failure_of(level, name));
  }
}

}  // namespace

Sandbox::Sandbox() : folder_(worker_folder()) {
  start_input();
  // The check after an input empties the target; only an input that was not checked leaves one.
  if (::rmdir(target().c_str()) != 0 && errno != ENOENT) {
    std::filesystem::remove_all(target());
  }
}

void Sandbox::write_archive(std::string_view bytes) const {
  // Mode 0600 with O_TRUNC, so each input replaces the previous archive.
  const int file = ::open(archive().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) {
    broken("the archive can be written", std::strerror(errno));
  }
  while (!bytes.empty()) {
    // write may take fewer bytes than offered, so the loop resumes with the rest. A return of 0 or
    // less counts as a failure.
    const ssize_t written = ::write(file, bytes.data(), bytes.size());
    if (written <= 0) {
      broken("the archive can be written", std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(file);
}

// At the top of the worker folder only "archive" and "target" may exist, and their types come from
// the listing without counting links. The target is then checked and removed recursively from
// depth 1, since depth 0's buffer holds the top listing. The result is the number of plain files
// removed, or 0 when there is no target.
std::size_t Sandbox::check_nothing_written_outside() const {
  const OpenFolder folder = open_folder(AT_FDCWD, folder_.c_str());
  // The top level is named by the worker folder's full path, so every reported path starts there.
  const Level top{nullptr, folder_.native()};
  if (!folder) {
    broken("the worker's folder can be opened", failure_of(top, ""));
  }
  bool archive_seen = false;
  bool target_seen = false;
  for_each_entry(folder.get(), top, 0, [&](const dirent64& entry) {
    struct stat status {};
    const unsigned char type = type_of(folder.get(), entry, status, top, false);
    const std::string_view name(entry.d_name);
    if (name == "archive") {
      check(type == DT_REG, "the archive stays a plain file");
      archive_seen = true;
    } else if (name == "target") {
      check(type == DT_DIR, "the target stays a folder");
      target_seen = true;
    } else {
      broken("nothing is written outside the target", path_of(top, name));
    }
  });
  // A missing archive fails under the same property as a wrong type.
  check(archive_seen, "the archive stays a plain file");
  std::size_t files = 0;
  if (target_seen) {
    check_and_remove_folder(folder.get(), top, "target", 1, files);
  }
  return files;
}

}  // namespace talvoren::fuzz
