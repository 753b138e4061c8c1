// Measures verify_file against `openssl dgst -sha256`, repository verification of many small files
// against `sha256sum` over the same files, extract_zip against `bsdtar -xf` on the same 1 GiB
// inputs, and the item download of install_item against `curl -o` from the same local HTTPS
// server, in the same run. The checks are also set against the in-memory SHA-256 limit that
// `openssl speed` measures in that run. Every measurement is a child process of its own, so its
// wall time and peak resident memory (wait4's ru_maxrss) belong to that one job. The checks'
// children also time the checking call alone: the share of the limit is the call's, since the
// limit has no program start in it either.
//
//   talvoren_bench WORK_FOLDER          generate the data there, measure, print, delete the data
//   talvoren_bench --hash FILE SIZE INTEGRITY TIMING    (child) verify_file; its seconds to TIMING
//   talvoren_bench --repository FOLDER LIST TIMING      (child) verify_item_repository of the listed
//                                                       files; its seconds to TIMING
//   talvoren_bench --extract ZIP TARGET          (child) extract_zip
//   talvoren_bench --download URL CERTIFICATE FOLDER SIZE RECORDS_FILE
//                                                (child) download_item; its record count to RECORDS_FILE

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "application/install_locations.hpp"
#include "application/ports.hpp"
#include "infrastructure/checking/integrity.hpp"
#include "infrastructure/fetching/download.hpp"
#include "infrastructure/installing/repository.hpp"
#include "infrastructure/placing/archives.hpp"
#include "model/manifest.hpp"
#include "work_folder.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t gib = 1024ULL * 1024 * 1024;
constexpr std::size_t chunk = 1024 * 1024;
constexpr int rounds = 5;
// The repository of many small files: 20,000 files of 16 KiB in 100 folders.
constexpr int repository_files = 20000;
constexpr int repository_folders = 100;
constexpr std::size_t repository_file_size = 16 * 1024;
constexpr std::uint64_t repository_bytes = std::uint64_t{repository_files} * repository_file_size;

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

std::string integrity_of(const void* data, std::size_t size) {
  unsigned char digest[32];
  EVP_Digest(data, size, digest, nullptr, EVP_sha256(), nullptr);
  return hex_integrity(digest);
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

// The small files of the repository under `folder` and their list, one "path size integrity"
// line each, the path written with a backslash as a manifest would.
void make_repository_input(const fs::path& folder, const fs::path& list) {
  std::ofstream listing(list, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> content(repository_file_size / 8);
  Random random;
  for (int index = 0; index < repository_files; ++index) {
    for (auto& word : content) {
      word = random.next();
    }
    const std::string name = fmt::format("folder{:02}\\file{:05}.bin", index % repository_folders, index);
    const fs::path path = folder / fmt::format("folder{:02}", index % repository_folders) /
                          fmt::format("file{:05}.bin", index);
    if (index < repository_folders) {
      fs::create_directories(path.parent_path());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(content.data()), repository_file_size);
    listing << name << ' ' << repository_file_size << ' ' << integrity_of(content.data(), repository_file_size)
            << '\n';
  }
  if (!listing) {
    throw std::runtime_error("cannot write " + list.string());
  }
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
  double seconds = 0;       // wall time
  double cpu_seconds = 0;   // user and system time
  double peak_mib = 0;
  double call_seconds = 0;  // the checking call alone, as the child timed it; 0 when not timed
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

// One run of `openssl speed` on blocks of the size the checks read: SHA-256 in memory, in bytes
// per second.
double sha256_speed(int seconds) {
  std::fflush(stdout);
  const std::string command =
      fmt::format("openssl speed -evp sha256 -bytes 131072 -seconds {} -mr 2>/dev/null", seconds);
  const std::unique_ptr<FILE, decltype(&::pclose)> speed(::popen(command.c_str(), "r"), ::pclose);
  if (!speed) {
    throw std::runtime_error("cannot run openssl speed");
  }
  // The machine-readable result line: "+F:<n>:sha256:<bytes per second>".
  double result = 0;
  char line[256];
  while (std::fgets(line, sizeof line, speed.get()) != nullptr) {
    const std::string_view text(line);
    if (text.starts_with("+F:")) {
      result = std::stod(std::string(text.substr(text.rfind(':') + 1)));
    }
  }
  if (result <= 0) {
    throw std::runtime_error("openssl speed gave no result");
  }
  return result;
}

// The in-memory SHA-256 limit: the best of a few runs.
double measure_sha256_limit() {
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    best = std::max(best, sha256_speed(2));
  }
  return best;
}

struct Comparison {
  Measurement ours{1e9, 1e9, 0};
  Measurement theirs{1e9, 1e9, 0};
  // The best over the rounds of our call's throughput against the limit measured just before it,
  // so that both meet the same load of a shared machine; 0 when not paired.
  double paired_share = 0;
};

// The best times and the highest peak of each side over several rounds. The order alternates
// and dirty pages are flushed before each run, so neither side pays for the other's writes.
// `call_timing`, when given, is the file in which our child leaves the seconds of its call; with
// `paired_bytes`, the bytes the call checks, each of our runs follows a run of `openssl speed`.
template <class Prepare>
Comparison compare(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                   Prepare prepare, const fs::path& call_timing = {}, std::uint64_t paired_bytes = 0) {
  Comparison result;
  if (!call_timing.empty()) {
    result.ours.call_seconds = 1e9;
  }
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool our_turn = (turn + round) % 2 == 0;
      const double round_limit = our_turn && paired_bytes > 0 ? sha256_speed(1) : 0;
      prepare();
      ::sync();
      const Measurement m = run(our_turn ? ours : theirs, true);
      Measurement& best = our_turn ? result.ours : result.theirs;
      best.seconds = std::min(best.seconds, m.seconds);
      best.cpu_seconds = std::min(best.cpu_seconds, m.cpu_seconds);
      best.peak_mib = std::max(best.peak_mib, m.peak_mib);
      if (our_turn && !call_timing.empty()) {
        double call = 0;
        std::ifstream(call_timing) >> call;
        best.call_seconds = std::min(best.call_seconds, call);
        if (round_limit > 0) {
          result.paired_share =
              std::max(result.paired_share, static_cast<double>(paired_bytes) / call / round_limit);
        }
      }
    }
  }
  return result;
}

constexpr double mebibyte = 1024.0 * 1024.0;

// `limit` (bytes per second) is the SHA-256 limit the throughputs are set against; 0 for none.
void report(std::string_view what, std::string_view tool, const Comparison& c, std::uint64_t bytes, double target,
            double limit = 0, double memory_target_mib = 32.0) {
  const double ratio = c.theirs.seconds / c.ours.seconds;
  const double mib = static_cast<double>(bytes) / mebibyte;
  const auto share = [&](double seconds) {
    if (limit > 0) {
      fmt::print("  {:.3f} of the limit", static_cast<double>(bytes) / seconds / limit);
    }
    fmt::print("\n");
  };
  const auto line = [&](std::string_view who, const Measurement& m) {
    fmt::print("  {:<10} {:7.3f} s  {:7.1f} MiB/s  cpu {:7.3f} s  peak memory {:6.1f} MiB", std::string(who) + ":",
               m.seconds, mib / m.seconds, m.cpu_seconds, m.peak_mib);
    share(m.seconds);
  };
  fmt::print("{} (best of {} runs each)\n", what, rounds);
  line("ours", c.ours);
  if (c.ours.call_seconds > 0) {
    fmt::print("  {:<10} {:7.3f} s  {:7.1f} MiB/s  (the call alone, without the program's start)",
               "call:", c.ours.call_seconds, mib / c.ours.call_seconds);
    share(c.ours.call_seconds);
  }
  line(tool, c.theirs);
  fmt::print("  ratio (our throughput / theirs): {:.3f}  target >= {:.2f}  {}\n", ratio, target,
             ratio >= target ? "met" : "NOT MET");
  fmt::print("  cpu time ratio (theirs / ours): {:.3f}\n", c.theirs.cpu_seconds / c.ours.cpu_seconds);
  fmt::print("  our peak memory under {:.0f} MiB: {}\n", memory_target_mib,
             c.ours.peak_mib < memory_target_mib ? "met" : "NOT MET");
}

// Our call's share of the limit, against the run's best limit and paired round by round; the
// paired share meets the target or not.
void report_share(const Comparison& c, std::uint64_t bytes, double limit, double target) {
  const double share = static_cast<double>(bytes) / c.ours.call_seconds / limit;
  fmt::print("  our call's share of the in-memory limit: {:.3f} of the run's best limit, {:.3f} of the limit "
             "measured just before it (best round)  target >= {:.2f}  {}\n",
             share, c.paired_share, target, c.paired_share >= target ? "met" : "NOT MET");
}

// Runs `call`, leaves its seconds in the file TIMING, and answers its result.
template <class Call>
talvoren::support::Status timed(const char* timing, Call call) {
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::ofstream(timing) << fmt::format("{:.6f}", took.count());
  return result;
}

int child_hash(char** argv) {
  const std::uint64_t size = std::stoull(argv[3]);
  const auto result =
      timed(argv[5], [&] { return talvoren::infrastructure::verify_file(argv[2], size, argv[4]); });
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

// The listed files as one zip item's repository under FOLDER, checked as an installed item is.
int child_repository(char** argv) {
  talvoren::model::ManifestItem item;
  item.id = "bench";
  item.strategy.value = talvoren::model::InstallStrategy::Zip{"${APP_DATA}"};
  std::ifstream listing(argv[3], std::ios::binary);
  talvoren::model::RepositoryFile file;
  while (listing >> file.path >> file.size >> file.integrity) {
    item.repository.push_back(file);
  }
  talvoren::model::ManifestStage stage;
  stage.id = "bench";
  talvoren::application::InstallLocations locations;
  locations.app_data_dir = argv[2];
  const auto result =
      timed(argv[4], [&] { return talvoren::infrastructure::verify_item_repository(stage, item, locations); });
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return item.repository.size() == repository_files ? 0 : 1;
}

int child_extract(char** argv) {
  const auto result = talvoren::infrastructure::extract_zip(argv[2], argv[3]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

// Counts the download's progress records, as the page would receive them.
class CountingEvents final : public talvoren::application::InstallationEvents {
 public:
  talvoren::support::Status manifest_ready(talvoren::application::ManifestReadyPayload) override { return {}; }
  talvoren::support::Status progress(talvoren::application::ProgressUpdate) override {
    ++records;
    return {};
  }
  std::uint64_t records = 0;
};

int child_download(char** argv) {
  std::ifstream certificate_file(argv[3], std::ios::binary);
  const std::string certificate{std::istreambuf_iterator<char>(certificate_file), std::istreambuf_iterator<char>()};
  talvoren::model::ManifestItem item;
  item.id = "bench";
  item.url = argv[2];
  item.size = std::stoull(argv[5]);
  item.strategy.value = talvoren::model::InstallStrategy::Zip{"${APP_DATA}"};
  talvoren::model::ManifestStage stage;
  stage.id = "bench";
  const std::atomic<bool> cancel{false};
  CountingEvents events;
  const auto started = std::chrono::steady_clock::now();
  const auto file =
      talvoren::infrastructure::download_item(argv[4], stage, item, {0.0, 1, 0, 1}, cancel, events, certificate);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().c_str());
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::ofstream(argv[6]) << events.records << ' ' << took.count();
  return 0;
}

// An HTTPS server on 127.0.0.1 that answers every GET with the same 1 GiB body, generated as it
// is sent, under a self-signed certificate the openssl tool makes for this run.
class DownloadServer {
 public:
  DownloadServer(const fs::path& certificate, const fs::path& key)
      : server_(certificate.c_str(), key.c_str()), block_(chunk) {
    Random random;
    for (auto& byte : block_) {
      byte = static_cast<char>(random.next());
    }
    if (!server_.is_valid()) {
      throw std::runtime_error("the benchmark's HTTPS server has no usable certificate");
    }
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(gib, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      const std::size_t start = offset % block_.size();
                                      const std::size_t count = std::min(length, block_.size() - start);
                                      return sink.write(block_.data() + start, count);
                                    });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      throw std::runtime_error("the benchmark's HTTPS server cannot listen");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~DownloadServer() {
    server_.stop();
    thread_.join();
  }
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  std::string url() const { return fmt::format("https://127.0.0.1:{}/item.zip", port_); }

 private:
  httplib::SSLServer server_;
  std::vector<char> block_;
  int port_ = 0;
  std::thread thread_;
};

void benchmark_download(const fs::path& work, const std::string& self) {
  const fs::path certificate = work / "server.pem";
  const fs::path key = work / "server-key.pem";
  run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key.string()}, true);
  run({"openssl", "req", "-x509", "-key", key.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
       "subjectAltName=IP:127.0.0.1", "-out", certificate.string()},
      true);
  // A proxy named in the environment cannot reach this machine's 127.0.0.1.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  const DownloadServer server(certificate, key);
  const fs::path downloads = work / "downloads";
  const fs::path curl_output = work / "curl-output.bin";
  const fs::path records = work / "records";
  const auto fresh_outputs = [&] {
    fs::remove_all(downloads);
    fs::remove(curl_output);
  };
  const Comparison download =
      compare({self, "--download", server.url(), certificate.string(), downloads.string(), std::to_string(gib),
               records.string()},
              {"curl", "--silent", "--show-error", "--fail", "--cacert", certificate.string(), "--output",
               curl_output.string(), server.url()},
              fresh_outputs);
  fresh_outputs();
  report("\ninstall_item's download, 1 GiB over HTTPS from 127.0.0.1", "curl -o", download, gib, 0.90);
  // One record per 100 ms at most, plus the one of the completing piece.
  std::ifstream in(records);
  std::uint64_t count = 0;
  double seconds = 0;
  in >> count >> seconds;
  const auto allowed = static_cast<std::uint64_t>(seconds / 0.1) + 1;
  fmt::print("  progress records of the last run: {} in {:.3f} s, {:.1f} per second; at most {} allowed: {}\n", count,
             seconds, static_cast<double>(count) / seconds, allowed, count <= allowed ? "met" : "NOT MET");
}

int benchmark(const fs::path& work, const std::string& self) {
  const talvoren::bench::WorkFolder folder(work);
  const fs::path hash_input = work / "hash-input.bin";
  const fs::path zip_input = work / "extract-input.zip";
  const fs::path target = work / "extracted";
  const fs::path repository = work / "repository";
  const fs::path repository_list = work / "repository.list";
  fmt::print("generating 1 GiB of test data in {} ...\n", work.string());
  std::fflush(stdout);
  const std::string integrity = make_hash_input(hash_input);
  make_repository_input(repository, repository_list);
  make_zip_input(zip_input);
  fmt::print("archive: {:.1f} MiB packed, 1024 MiB in 2048 files unpacked\n",
             static_cast<double>(fs::file_size(zip_input)) / mebibyte);
  fmt::print("repository: {} files of {} KiB, {:.1f} MiB\n\n", repository_files, repository_file_size / 1024,
             static_cast<double>(repository_bytes) / mebibyte);

  const double limit = measure_sha256_limit();
  fmt::print("in-memory SHA-256 limit (openssl speed -evp sha256 -bytes 131072, best of 3): {:.1f} MiB/s\n\n",
             limit / mebibyte);

  const fs::path call_timing = work / "call-seconds";
  const Comparison hashing =
      compare({self, "--hash", hash_input.string(), std::to_string(gib), integrity, call_timing.string()},
              {"openssl", "dgst", "-sha256", hash_input.string()}, [] {}, call_timing, gib);
  report("verify_file, 1 GiB file (size check, then SHA-256)", "openssl", hashing, gib, 0.95, limit);
  report_share(hashing, gib, limit, 0.95);

  // One sha256sum for all the files: xargs may use the whole argument space exec allows.
  const auto argument_space = ::sysconf(_SC_ARG_MAX) - 64 * 1024;
  const Comparison verification =
      compare({self, "--repository", repository.string(), repository_list.string(), call_timing.string()},
              {"sh", "-c", fmt::format("find \"$1\" -type f -print0 | xargs -0 -s {} sha256sum", argument_space),
               "sh", repository.string()},
              [] {}, call_timing);
  report(fmt::format("\nverify_item_repository, {} files of {} KiB", repository_files, repository_file_size / 1024),
         "sha256sum", verification, repository_bytes, 1.1, limit);

  const auto fresh_target = [&] {
    fs::remove_all(target);
    fs::create_directories(target);
  };
  const Comparison extraction = compare({self, "--extract", zip_input.string(), target.string()},
                                        {"bsdtar", "-xf", zip_input.string(), "-C", target.string()},
                                        fresh_target);
  report("\nextract_zip, 1 GiB in 2048 files", "bsdtar", extraction, gib, 0.80);
  fs::remove_all(target);

  benchmark_download(work, self);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 6 && std::string_view(argv[1]) == "--hash") {
      return child_hash(argv);
    }
    if (argc == 5 && std::string_view(argv[1]) == "--repository") {
      return child_repository(argv);
    }
    if (argc == 4 && std::string_view(argv[1]) == "--extract") {
      return child_extract(argv);
    }
    if (argc == 7 && std::string_view(argv[1]) == "--download") {
      return child_download(argv);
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
