#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "support/result.hpp"

namespace talvoren::support {

// How a job ends that broke down, in one place.
namespace job_text {
inline constexpr std::string_view panicked_with_message = "task {} panicked with message \"{}\"";
inline constexpr std::string_view panicked = "task {} panicked";
}  // namespace job_text

// One numbering for every job, whatever its type.
inline std::uint64_t next_guarded_job_number() {
  static std::atomic<std::uint64_t> next_number{1};
  return next_number.fetch_add(1, std::memory_order_relaxed);
}

// Runs a blocking job on the calling thread (the run's own worker) and answers its result. A job
// that throws ends as a failed job: its text names the job's number and the exception's message,
// and nothing escapes to the caller.
template <class Job>
auto run_guarded_job(Job&& job) -> std::invoke_result_t<Job> {
  const std::uint64_t number = next_guarded_job_number();
  try {
    return std::forward<Job>(job)();
  } catch (const std::exception& error) {
    return failure(fmt::format(job_text::panicked_with_message, number, error.what()));
  } catch (...) {
    return failure(fmt::format(job_text::panicked, number));
  }
}

}  // namespace talvoren::support
