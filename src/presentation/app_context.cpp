/*
 * Assembles the window application's context from the build settings, the embedded page files and
 * the manifest URL. It fails when no policy can be built from the URL or when the start page is
 * absent.
 */
#include "presentation/app_context.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "presentation/texts.hpp"

namespace talvoren::presentation {

support::Result<ApplicationContext> build_application_context(std::span<const EmbeddedFile> files,
                                                              std::string_view manifest_url) {
  ApplicationContext context;
  context.application.version = build::LAUNCHER_VERSION;
  context.application.identifier = build::APP_IDENTIFIER;
  auto policy = content_security_policy(manifest_url);
  if (!policy) {
    return support::failure(std::move(policy.error()));
  }
  context.content_security_policy = std::move(*policy);
  context.page_files = index_page_files(files);
  // The window's page name is relative while the table's keys are absolute, so "index.html" is
  // looked up as "/index.html".
  const std::string page = fmt::format("/{}", context.window.page);
  if (!context.page_files.contains(page)) {
    return support::failure(fmt::format(text::missing_page, page));
  }
  return context;
}

}  // namespace talvoren::presentation
