#include "presentation/startup.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "application/state.hpp"
#include "build_settings.hpp"
#include "presentation/app_context.hpp"
#include "presentation/page_files.hpp"
#include "presentation/texts.hpp"
#include "presentation/window_host.hpp"

namespace talvoren::presentation {
namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  // No static destructors while a worker may still be inside a transfer.
  std::_Exit(code);
}

}  // namespace

void run_app(std::shared_ptr<AdapterFactory> adapters) {
  application::ApplicationState state;

  std::optional<support::Result<ApplicationContext>> built;
  // Built on a thread of its own with an 8 MiB stack: wired when the platform's thread lands.
  built = build_application_context(embedded_page_files(), build::MANIFEST_URL);
  if (!*built) {
    fmt::print(stderr, "{}\n", texts::CONTEXT_FAILED);
    end_process(STARTUP_FAILED);
  }

  const auto ran = run_window_application(**built, state, std::move(adapters));
  if (!ran) {
    fmt::print(stderr, "{}\n", fmt::format(texts::RUN_FAILED, ran.error()));
    end_process(STARTUP_FAILED);
  }
  end_process(0);
}

}  // namespace talvoren::presentation
