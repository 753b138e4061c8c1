/*
 * Downloads one manifest item over HTTPS into a uniquely named file in the downloads folder, and
 * reports progress while it arrives. download_item first removes leftover files of launchers that
 * no longer run, recognised by download_file_owner parsing the names that download_file_name
 * writes. The HTTP client calls the head handler, which checks status and length and creates the
 * file. It then hands each body piece to a BodyLoop, which enforces the declared size, writes the
 * piece and throttles progress events. After the transfer, the first of refusal, loop failure,
 * cancel and transport error decides the result, and a failed file is removed.
 */
#include "infrastructure/fetching/download.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <limits>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "application/file_jobs.hpp"
#include "application/state.hpp"
#include "infrastructure/checking/path_rules.hpp"
#include "infrastructure/checking/item_fields.hpp"
#include "infrastructure/http/client.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

using application::ProgressPhase;
using model::InstallStrategy;
using support::failure;
using support::Result;
using support::Status;

// The download's texts, in one place.
namespace text {
constexpr std::string_view cancelled = application::cancelled_text;
constexpr std::string_view fetch_failed = "Błąd pobierania {}: {}";
constexpr std::string_view length_mismatch = "Rozmiar {} nie zgadza się z manifestem.";
constexpr std::string_view folder_failed = "Nie można przygotować katalogu pobierania {}: {}";
constexpr std::string_view create_failed = "Nie można utworzyć pliku pobierania {}: {}";
constexpr std::string_view transfer_failed = "Błąd połączenia podczas pobierania {}: {}";
constexpr std::string_view too_large = "Element {} przekroczył deklarowany rozmiar.";
constexpr std::string_view write_failed = "Nie można zapisać pobieranego pliku {}: {}";
constexpr std::string_view progress_failed = "Nie można zaktualizować postępu: {}";
constexpr std::string_view incomplete = "Niepełny plik {}: {} z {} bajtów.";
constexpr std::string_view flush_failed = "Nie można zakończyć zapisu pliku {}: {}";
}  // namespace text

// At most one progress event per 100 ms, apart from the one sent when the last byte arrives.
constexpr std::chrono::nanoseconds progress_interval = std::chrono::milliseconds(100);

// One overload per install strategy, chosen by std::visit in download_file_name; each extension
// must stay in the list that download_file_owner accepts.
std::string_view extension_of(const InstallStrategy::Zip&) { return "zip"; }
std::string_view extension_of(const InstallStrategy::Rar&) { return "rar"; }
std::string_view extension_of(const InstallStrategy::Copy&) { return "part"; }
std::string_view extension_of(const InstallStrategy::Executable&) { return "exe"; }
std::string_view extension_of(const InstallStrategy::Msi&) { return "msi"; }

// Clamps at the largest value, so an overflowing count still exceeds item.size instead of wrapping
// below it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// A non-negative double to u64, truncated toward zero; too large values give the largest.
std::uint64_t truncate_to_u64(double value) {
  constexpr double limit = 18446744073709551616.0;  // 2^64
  // Written as a negated comparison so that NaN, zero and negatives all give 0.
  if (!(value > 0.0)) {
    return 0;
  }
  // Converting a double at or above 2^64 to u64 is undefined, hence the limit.
  return value >= limit ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(value);
}

// Seconds as whole seconds plus the nanoseconds of the last one.
double seconds_of(std::chrono::nanoseconds elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto rest = elapsed - whole;
  // e.g. 1'500'000'250 ns gives 1 + 0.50000025 = 1.50000025 seconds.
  return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1'000'000'000.0;
}

std::uint64_t unix_nanoseconds_now() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock before the epoch gives 0 rather than wrapping.
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The decimal digits at the start of `rest` up to a '-', taken off together with it.
std::optional<std::string_view> take_decimal_field(std::string_view& rest) {
  const std::size_t end = rest.find_first_not_of("0123456789");
  // No digits, no end, or a different next character all refuse: "12-x" gives "12" and leaves "x",
  // while "-12" and "12" give none.
  if (end == 0 || end == std::string_view::npos || rest[end] != '-') {
    return std::nullopt;
  }
  const std::string_view digits = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return digits;
}

// The body loop of one download: the file, what arrived, and when progress was last sent.
class BodyLoop {
 public:
  BodyLoop(const model::ManifestStage& stage, const model::ManifestItem& item,
           application::ItemProgressContext context, const std::atomic<bool>& cancel,
           application::InstallationEvents& events)
      : stage_(stage), item_(item), context_(context), cancel_(cancel), events_(events) {}

  // The file exists from here on; the loop's clocks start.
  void begin(std::filesystem::path path, platform::File file) {
    // Only begin sets path_, so download_item reads an engaged path() as proof that the file was
    // created.
    path_ = std::move(path);
    file_.emplace(std::move(file));
    started_ = last_sent_ = std::chrono::steady_clock::now();
  }

  const std::optional<std::filesystem::path>& path() const { return path_; }

  // One piece of the body; a failure ends the loop.
  Status piece(std::span<const std::uint8_t> data) {
    if (cancel_.load()) {
      return failure(std::string(text::cancelled));
    }
    downloaded_ = saturating_add(downloaded_, data.size());
    // Checked before writing, so bytes past the declared size never reach the file.
    if (downloaded_ > item_.size) {
      return failure(fmt::format(text::too_large, item_.id));
    }
    if (auto written = file_->write_all(std::as_bytes(data)); !written) {
      return failure(fmt::format(text::write_failed, support::display_path(*path_), written.error().text()));
    }
    const auto now = std::chrono::steady_clock::now();
    // The last byte always sends one, so the final record shows 100 percent even inside the
    // interval.
    if (downloaded_ == item_.size || now - last_sent_ >= progress_interval) {
      auto record = downloading_record(stage_, item_, context_, downloaded_, seconds_of(now - started_));
      if (auto sent = events_.progress(std::move(record)); !sent) {
        return failure(fmt::format(text::progress_failed, sent.error()));
      }
      // Taken after the event is handled, so a slow handler does not shorten the next interval.
      last_sent_ = std::chrono::steady_clock::now();
    }
    return {};
  }

  // After the last piece: the whole item must have arrived; the file is then closed.
  Status finish() {
    // A body that ended early fails here, e.g. 700 of 1000 bytes; a longer one has already failed
    // in piece.
    if (downloaded_ != item_.size) {
      return failure(fmt::format(text::incomplete, item_.id, downloaded_, item_.size));
    }
    // Every piece went to the file as it arrived; closing reports what the system still had pending.
    auto closed = file_->close();
    // The file is released even when closing failed, so the caller can remove it.
    file_.reset();
    if (!closed) {
      return failure(fmt::format(text::flush_failed, support::display_path(*path_), closed.error().text()));
    }
    return {};
  }

  // Releases the file without checking; a second call, as after finish, does nothing.
  void close() { file_.reset(); }

 private:
  const model::ManifestStage& stage_;
  const model::ManifestItem& item_;
  application::ItemProgressContext context_;
  const std::atomic<bool>& cancel_;
  application::InstallationEvents& events_;
  std::optional<std::filesystem::path> path_;
  std::optional<platform::File> file_;
  std::uint64_t downloaded_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_sent_;
};

}  // namespace

application::ProgressUpdate downloading_record(const model::ManifestStage& stage,
                                               const model::ManifestItem& item,
                                               application::ItemProgressContext context,
                                               std::uint64_t downloaded, double seconds) {
  application::ProgressUpdate update;
  update.stageId = stage.id;
  update.phase = ProgressPhase::Downloading;
  update.title = stage.title;
  update.detail = item.id;
  update.downloadedBytes = downloaded;
  update.totalBytes = item.size;
  // The time is floored at 0.1 s so the first pieces give no huge speed: 1000 bytes after 0.05 s
  // report 10000 bytes per second.
  update.speedBytesPerSecond = truncate_to_u64(static_cast<double>(downloaded) / std::max(seconds, 0.1));
  // A zero-sized item divides by 1, so the division never divides by zero.
  update.itemProgress =
      static_cast<double>(downloaded) / static_cast<double>(std::max<std::uint64_t>(item.size, 1)) * 100.0;
  // Each stage owns an equal share of 100 and downloading fills 60 percent of it: with 4 stages
  // and the item half done, 25 × 0.5 × 0.6 = 7.5 is added to overall_base.
  update.overallProgress = 100.0 / static_cast<double>(context.stage_count) * (update.itemProgress / 100.0) *
                               0.6 +
                           context.overall_base;
  return update;
}

std::string download_file_name(std::uint32_t process_id, std::uint64_t unix_nanoseconds,
                               const model::ManifestItem& item) {
  const auto extension =
      std::visit([](const auto& strategy) { return extension_of(strategy); }, item.strategy.value);
  // The name is talvoren-<process>-<nanoseconds>-<sanitized id>.<extension>; the process id is
  // what download_file_owner reads back.
  return fmt::format("talvoren-{}-{}-{}.{}", process_id, unix_nanoseconds, sanitize_file_name(item.id),
                     extension);
}

std::optional<std::uint32_t> download_file_owner(std::string_view name) {
  constexpr std::string_view prefix = "talvoren-";
  constexpr std::string_view id_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  constexpr std::array<std::string_view, 5> extensions = {"zip", "rar", "part", "exe", "msi"};
  if (!name.starts_with(prefix)) {
    return std::nullopt;
  }
  name.remove_prefix(prefix.size());
  // The process and time fields must both be digits ended by '-'; only the process one is kept.
  const auto process = take_decimal_field(name);
  if (!process || !take_decimal_field(name)) {
    return std::nullopt;
  }
  // The last dot splits id from extension, so the id part may itself hold '-' but not '.'.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.substr(0, dot).find_first_not_of(id_characters) != std::string_view::npos ||
      std::ranges::find(extensions, name.substr(dot + 1)) == extensions.end()) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(process->data(), process->data() + process->size(), id);
  // Process id 0 and values beyond 32 bits are refused; "talvoren-1234-9876-maps.zip" gives 1234.
  if (error != std::errc() || end != process->data() + process->size() || id == 0) {
    return std::nullopt;
  }
  return id;
}

void remove_stale_downloads(const std::filesystem::path& downloads_dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> stale;
  std::error_code error;
  // A listing error ends the scan quietly; files already collected are still removed.
  for (fs::directory_iterator entry(downloads_dir, error), end; !error && entry != end; entry.increment(error)) {
    const auto owner = download_file_owner(support::display_path(entry->path().filename()));
    std::error_code type_error;
    // Only plain files: a link or folder of that name was not made by a download.
    if (owner && entry->symlink_status(type_error).type() == fs::file_type::regular &&
        !platform::process_is_running(*owner)) {
      stale.push_back(entry->path());
    }
  }
  // Removal waits until the listing is done, so the iterator never walks a folder that is being
  // changed.
  for (const auto& path : stale) {
    remove_quietly(path);
  }
}

Result<std::filesystem::path> download_item(const std::filesystem::path& downloads_dir,
                                            const model::ManifestStage& stage,
                                            const model::ManifestItem& item,
                                            application::ItemProgressContext context,
                                            const std::atomic<bool>& cancel,
                                            application::InstallationEvents& events,
                                            const TrustedCertificates& trusted_certificates) {
  // An ended launcher (the window closed, a crash, a power cut) leaves its partial download
  // behind; a file whose launcher still runs may be its download in progress.
  remove_stale_downloads(downloads_dir);
  // No user agent and no time limits: only the HTTPS-only rule and the trust of this build.
  auto client = http::Client::create({std::nullopt, trusted_certificates});
  if (!client) {
    return failure(client.error().text());
  }
  // validate_item has checked it already.
  const auto url = item_url(item);
  if (!url) {
    return failure(url.error());
  }

  BodyLoop loop(stage, item, context, cancel, events);
  std::optional<std::string> refusal;       // what ended the transfer before the body
  std::optional<std::string> loop_failure;  // what ended the body loop
  const http::ResponseHandler handler{
      [&](const http::ResponseHead& head) {
        if (auto status = head.status_error()) {
          refusal = fmt::format(text::fetch_failed, item.id, status->text());
          return false;
        }
        // A missing Content-Length is accepted; the size is then enforced piece by piece and in
        // finish.
        if (head.content_length && *head.content_length != item.size) {
          refusal = fmt::format(text::length_mismatch, item.id);
          return false;
        }
        if (auto created = application::create_folders_job(downloads_dir); !created) {
          refusal = fmt::format(text::folder_failed, support::display_path(downloads_dir), created.error());
          return false;
        }
        auto path = downloads_dir / download_file_name(platform::current_process_id(), unix_nanoseconds_now(), item);
        // Created only after the head passed, so a refused response leaves no file behind.
        auto file = platform::File::create_new(path);
        if (!file) {
          refusal = fmt::format(text::create_failed, support::display_path(path), file.error().text());
          return false;
        }
        loop.begin(std::move(path), std::move(*file));
        return true;
      },
      [&](std::span<const std::uint8_t> data) {
        // The error is kept aside because the client only learns true or false from this callback.
        auto taken = loop.piece(data);
        if (!taken) {
          loop_failure = std::move(taken.error());
        }
        return taken.has_value();
      },
      // Also while nothing arrives: a stalled server never leaves the run without a way out.
      [&] { return cancel.load(); }};

  const auto transfer = client->get(*url, handler);
  // A refusal takes precedence over whatever error the client reports for the aborted transfer.
  if (refusal) {
    return failure(std::move(*refusal));
  }
  const bool cancelled = transfer && *transfer == http::Transfer::Cancelled;
  // An empty path covers both a cancel and a failure before any file was made, so there is nothing
  // to remove.
  if (!loop.path()) {
    if (cancelled) {
      return failure(std::string(text::cancelled));
    }
    // Nothing was created: the request failed before the final head came.
    const auto error = transfer ? http::Error{http::ErrorKind::Request, url->text(), 0, {}} : transfer.error();
    return failure(fmt::format(text::fetch_failed, item.id, error.text()));
  }

  Status outcome;
  // A loop failure comes first, since the transfer result then only reflects the abort it caused.
  if (loop_failure) {
    outcome = failure(std::move(*loop_failure));
  } else if (cancelled) {
    outcome = failure(std::string(text::cancelled));
  } else if (!transfer) {
    // The piece that carried the transfer error is discarded like any other after a cancel.
    outcome = cancel.load() ? failure(std::string(text::cancelled))
                            : failure(fmt::format(text::transfer_failed, item.id, transfer.error().text()));
  } else {
    outcome = loop.finish();
  }
  // The file is closed before removal, so the removal does not meet a handle this process still
  // holds.
  loop.close();
  if (!outcome) {
    remove_quietly(*loop.path());
    return failure(outcome.error());
  }
  return *loop.path();
}

}  // namespace talvoren::infrastructure
