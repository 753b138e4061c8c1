#include "common/fuzz_support.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/archive_writers.hpp"
#include "common/temp_dir.hpp"
#include "model/manifest_json.hpp"
#include "support/json_writer.hpp"

namespace talvoren::fuzz {

void broken(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\nbroken property: %.*s\n", static_cast<int>(property.size()), property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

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
  const long length = BIO_get_mem_data(bio.get(), &data);
  auto signer = tools::EnvelopeSigner::from_pem(std::string_view(data, static_cast<std::size_t>(length)));
  if (!signer) {
    throw std::runtime_error(signer.error());
  }
  return std::move(*signer);
}

}  // namespace

const tools::EnvelopeSigner& fuzz_signer() {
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

std::string as_rar5_with_header_crcs(std::string_view bytes) {
  constexpr std::string_view signature{"Rar!\x1A\x07\x01\x00", 8};
  std::string archive = bytes.starts_with(signature) ? std::string(bytes) : std::string(signature) + std::string(bytes);
  std::size_t position = signature.size();
  // Each header: CRC-32, its size, then the header (type, flags, extra size, data size, ...).
  while (position + 4 < archive.size()) {
    std::size_t at = position + 4;
    const auto size = read_vint(archive, at);
    if (!size || *size == 0 || *size > archive.size() - at) {
      break;
    }
    const std::size_t end = at + static_cast<std::size_t>(*size);
    const std::uint32_t crc = testing::crc32(std::string_view(archive).substr(position + 4, end - position - 4));
    for (int i = 0; i < 4; ++i) {
      archive[position + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    }
    const std::string_view header = std::string_view(archive).substr(0, end);
    std::size_t field = at;
    const auto type = read_vint(header, field);
    const auto flags = read_vint(header, field);
    if (!type || !flags) {
      break;
    }
    std::optional<std::uint64_t> data_size = 0;
    if ((*flags & 0x01) != 0 && !read_vint(header, field)) {
      break;
    }
    if ((*flags & 0x02) != 0) {
      data_size = read_vint(header, field);
    }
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
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("the worker's folder cannot be made: " + pattern);
    }
    path_ = pattern;
  }
  ~WorkerFolder() {
    std::error_code ignored;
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
  static const WorkerFolder folder;
  return folder.path();
}

Sandbox::Sandbox() : folder_(worker_folder()) {
  // Only the previous input's target is left; when it is an empty folder, as after most inputs,
  // one call removes it.
  std::error_code not_empty;
  if (!std::filesystem::remove(target(), not_empty) && not_empty) {
    std::filesystem::remove_all(target());
  }
}

void Sandbox::write_archive(std::string_view bytes) const { testing::write_file(archive(), bytes); }

void Sandbox::check_nothing_written_outside() const {
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    check(entry.path() == archive() || entry.path() == target(), "nothing is written outside the target",
          entry.path().string());
  }
  check(std::filesystem::is_regular_file(std::filesystem::symlink_status(archive())),
        "the archive stays a plain file");
  const auto target_status = std::filesystem::symlink_status(target());
  if (!std::filesystem::exists(target_status)) {
    return;
  }
  check(std::filesystem::is_directory(target_status), "the target stays a folder");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target())) {
    const auto status = entry.symlink_status();
    check(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status),
          "only plain files and folders are made", entry.path().string());
    if (std::filesystem::is_regular_file(status)) {
      check(std::filesystem::hard_link_count(entry.path()) == 1, "no hard links are made",
            entry.path().string());
    }
  }
}

}  // namespace talvoren::fuzz
