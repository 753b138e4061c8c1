// Measures verify_file against `openssl dgst -sha256` and extract_zip against `bsdtar -xf` on the
// same 1 GiB inputs, in the same run. Every measurement is a child process of its own, so its
// wall time and peak resident memory (wait4's ru_maxrss) belong to that one job.
//
//   talvoren_bench WORK_FOLDER          generate the data there, measure, print, delete the data
//   talvoren_bench --hash FILE SIZE INTEGRITY    (child) verify_file
//   talvoren_bench --extract ZIP TARGET          (child) extract_zip

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "infrastructure/artifacts/archives.hpp"
#include "infrastructure/artifacts/integrity.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t gib = 1024ULL * 1024 * 1024;
constexpr std::size_t chunk = 1024 * 1024;
constexpr int rounds = 5;

struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

std::string hex_integrity(const unsigned char* digest) {
  std::string text = "sha256:";
  for (int i = 0; i < 32; ++i) {
    text += fmt::format("{:02x}", digest[i]);
  }
  return text;
}

// 1 GiB of random bytes; answers its integrity text.
std::string make_hash_input(const fs::path& path) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(chunk / 8);
  Random random;
  for (std::uint64_t written = 0; written < gib; written += chunk) {
    for (auto& word : block) {
      word = random.next();
    }
    out.write(reinterpret_cast<const char*>(block.data()), chunk);
    EVP_DigestUpdate(context.get(), block.data(), chunk);
  }
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
  unsigned char digest[32];
  EVP_DigestFinal_ex(context.get(), digest, nullptr);
  return hex_integrity(digest);
}

// A deflated ZIP of 2048 files of 512 KiB (1 GiB unpacked) in 32 folders; the content is
// random text over 16 letters, so it packs to about half.
void make_zip_input(const fs::path& path) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(writer.get());
  if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  constexpr std::size_t file_size = 512 * 1024;
  std::string content(file_size, 'a');
  Random random;
  for (int index = 0; index < 2048; ++index) {
    for (std::size_t i = 0; i < content.size(); i += 16) {
      std::uint64_t bits = random.next();
      for (std::size_t k = 0; k < 16; ++k, bits >>= 4) {
        content[i + k] = static_cast<char>('a' + (bits & 15));
      }
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    const std::string name = fmt::format("data/folder{:02}/file{:04}.bin", index % 32, index);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), file_size);
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK ||
        archive_write_data(writer.get(), content.data(), content.size()) < 0) {
      throw std::runtime_error(archive_error_string(writer.get()));
    }
  }
  archive_write_close(writer.get());
}

struct Measurement {
  double seconds = 0;      // wall time
  double cpu_seconds = 0;  // user and system time
  double peak_mib = 0;
};

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs the command as a child and measures it; a failing command ends the benchmark.
Measurement run(const std::vector<std::string>& command, bool quiet_output) {
  std::vector<char*> argv;
  for (const auto& argument : command) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (quiet_output && std::freopen("/dev/null", "w", stdout) == nullptr) {
      ::_exit(126);
    }
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
    throw std::runtime_error("cannot run " + command[0]);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command[0] + " failed");
  }
  return {std::chrono::duration<double>(end - start).count(),
          seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

struct Comparison {
  Measurement ours{1e9, 1e9, 0};
  Measurement theirs{1e9, 1e9, 0};
};

// The best times and the highest peak of each side over several rounds. The order alternates
// and dirty pages are flushed before each run, so neither side pays for the other's writes.
template <class Prepare>
Comparison compare(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                   Prepare prepare) {
  Comparison result;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool our_turn = (turn + round) % 2 == 0;
      prepare();
      ::sync();
      const Measurement m = run(our_turn ? ours : theirs, true);
      Measurement& best = our_turn ? result.ours : result.theirs;
      best.seconds = std::min(best.seconds, m.seconds);
      best.cpu_seconds = std::min(best.cpu_seconds, m.cpu_seconds);
      best.peak_mib = std::max(best.peak_mib, m.peak_mib);
    }
  }
  return result;
}

void report(std::string_view what, std::string_view tool, const Comparison& c, double target) {
  const double ratio = c.theirs.seconds / c.ours.seconds;
  const double mib = static_cast<double>(gib) / (1024.0 * 1024.0);
  const auto line = [mib](std::string_view who, const Measurement& m) {
    fmt::print("  {:<8} {:7.3f} s  {:7.1f} MiB/s  cpu {:7.3f} s  peak memory {:6.1f} MiB\n",
               std::string(who) + ":", m.seconds, mib / m.seconds, m.cpu_seconds, m.peak_mib);
  };
  fmt::print("{} (best of {} runs each)\n", what, rounds);
  line("ours", c.ours);
  line(tool, c.theirs);
  fmt::print("  ratio (our throughput / theirs): {:.3f}  target >= {:.2f}  {}\n", ratio, target,
             ratio >= target ? "met" : "NOT MET");
  fmt::print("  cpu time ratio (theirs / ours): {:.3f}\n", c.theirs.cpu_seconds / c.ours.cpu_seconds);
  fmt::print("  our peak memory under 32 MiB: {}\n", c.ours.peak_mib < 32.0 ? "met" : "NOT MET");
}

int child_hash(char** argv) {
  const auto result = talvoren::infrastructure::verify_file(argv[2], std::stoull(argv[3]), argv[4]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

int child_extract(char** argv) {
  const auto result = talvoren::infrastructure::extract_zip(argv[2], argv[3]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

int benchmark(const fs::path& work, const std::string& self) {
  fs::create_directories(work);
  const fs::path hash_input = work / "hash-input.bin";
  const fs::path zip_input = work / "extract-input.zip";
  const fs::path target = work / "extracted";
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};

  fmt::print("generating 1 GiB of test data in {} ...\n", work.string());
  std::fflush(stdout);
  const std::string integrity = make_hash_input(hash_input);
  make_zip_input(zip_input);
  fmt::print("archive: {:.1f} MiB packed, 1024 MiB in 2048 files unpacked\n\n",
             static_cast<double>(fs::file_size(zip_input)) / (1024.0 * 1024.0));

  const Comparison hashing = compare({self, "--hash", hash_input.string(), std::to_string(gib), integrity},
                                     {"openssl", "dgst", "-sha256", hash_input.string()}, [] {});
  report("verify_file, 1 GiB file (size check, then SHA-256)", "openssl", hashing, 0.95);

  const auto fresh_target = [&] {
    fs::remove_all(target);
    fs::create_directories(target);
  };
  const Comparison extraction = compare({self, "--extract", zip_input.string(), target.string()},
                                        {"bsdtar", "-xf", zip_input.string(), "-C", target.string()},
                                        fresh_target);
  report("\nextract_zip, 1 GiB in 2048 files", "bsdtar", extraction, 0.80);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string_view(argv[1]) == "--hash") {
      return child_hash(argv);
    }
    if (argc == 4 && std::string_view(argv[1]) == "--extract") {
      return child_extract(argv);
    }
    if (argc == 2) {
      return benchmark(argv[1], fs::canonical("/proc/self/exe").string());
    }
    std::fprintf(stderr, "usage: talvoren_bench WORK_FOLDER\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "talvoren_bench: %s\n", error.what());
    return 1;
  }
}
