#include "presentation/startup.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "application/state.hpp"
#include "build_settings.hpp"
#include "presentation/app_context.hpp"
#include "presentation/page_files.hpp"
#include "presentation/texts.hpp"
#include "platform/thread.hpp"
#include "presentation/window_host.hpp"

namespace talvoren::presentation {
namespace {

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  // No static destructors while a worker may still be inside a transfer.
  std::_Exit(code);
}

// Started from the desktop the launcher has no standard error to write to: the line is then
// lost, never turned into a failure of its own that would change the exit code.
[[noreturn]] void fail_start(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  end_process(STARTUP_FAILED);
}

}  // namespace

void run_app(std::shared_ptr<AdapterFactory> adapters) {
  application::ApplicationState state;

  std::optional<support::Result<ApplicationContext>> built;
  const auto started = platform::run_on_thread(CONTEXT_STACK_BYTES, [&]() noexcept {
    try {
      built = build_application_context(embedded_page_files(), build::MANIFEST_URL);
    } catch (const std::exception& error) {
      built = support::failure(error.what());
    }
  });
  if (!started) {
    fail_start(fmt::format(text::thread_failed, started.error().text()));
  }
  if (!*built) {
    fail_start(text::context_failed);
  }

  // Once the window is closed, or can show nothing more, the process ends at once, whatever a
  // run is doing.
  const auto ran = run_window_application(**built, state, std::move(adapters), [](support::Status ended) {
    if (!ended) {
      fail_start(fmt::format(text::run_failed, ended.error()));
    }
    end_process(0);
  });
  if (!ran) {
    fail_start(fmt::format(text::run_failed, ran.error()));
  }
  end_process(0);
}

}  // namespace talvoren::presentation
