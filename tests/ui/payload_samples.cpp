// Writes every payload the page receives, each with the launcher's own writer, into a TypeScript
// module that gives it the page's type; the page's type check then fails on a key renamed or
// dropped on either side.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "common/manifest_builders.hpp"
#include "presentation/payloads.hpp"

namespace {

using namespace talvoren;

void add(std::string& module, std::string_view name, std::string_view type, const std::string& json) {
  module += fmt::format("export const {}: {} = {};\n", name, type, json);
}

application::ManifestReadyPayload manifest_ready() {
  using model::InstallStrategy;
  using model::ItemCondition;
  auto gta = testing::make_item("gta-sa", ItemCondition::GtaMissing,
                                InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas"}, 4096);
  gta.repository.push_back({"gta_sa.exe", 14383616, "sha256:" + std::string(64, 'a')});
  auto mta = testing::make_item("mta-sa", ItemCondition::MtaMissingOrOutdated,
                                InstallStrategy::Executable{{"/S", "/D=${MTA_DIR}"}}, 2048);
  mta.authenticode = model::AuthenticodePolicy{std::string(64, 'B'), "Multi Theft Auto"};
  const auto runtime = testing::make_item("vcredist", ItemCondition::Always, InstallStrategy::Msi{{"/qn"}});
  const auto config = testing::make_item("config", ItemCondition::Always, InstallStrategy::Copy{"${MTA_DIR}/config.xml"});
  const auto mods = testing::make_item("mods", ItemCondition::Always);

  auto manifest = testing::make_manifest(
      {testing::make_stage("resources", model::StageAction::ProcessItems{}, {runtime, config, mods}),
       testing::make_stage("verify", model::StageAction::VerifyRepository{}),
       testing::make_stage("shortcut", model::StageAction::DesktopShortcut{"Talvoren „RP”", "mtasa://play.talvoren.pl:22003"})});
  manifest.stages[1].items.push_back(gta);
  manifest.stages[2].items.push_back(mta);
  return {manifest.release, manifest.stages};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: talvoren_page_payload_samples OUTPUT.ts TYPES_MODULE\n", stderr);
    return 2;
  }
  std::string module = fmt::format(
      "import type {{ ManifestReadyPayload, ProgressRecord, SystemInspection }} from '{}';\n\n", argv[2]);

  application::SystemInspection found{true, "C:\\Gry\\GTA San Andreas", true, true, "1.6.0-9.22953",
                                      "C:\\Program Files (x86)\\MTA San Andreas 1.6"};
  add(module, "inspectionFound", "SystemInspection", presentation::write_inspection(found));
  add(module, "inspectionEmpty", "SystemInspection", presentation::write_inspection({}));

  add(module, "progressChecking", "ProgressRecord", presentation::write_progress_payload({}));
  add(module, "progressDownloading", "ProgressRecord",
      presentation::write_progress_payload({"gta", application::ProgressPhase::Downloading, "Tytuł \"GTA\"",
                                            "Pobieranie gta-sa…", 1024, 4096, 512, 25.0, 41.5}));

  add(module, "manifestReady", "ManifestReadyPayload", presentation::write_manifest_ready_payload(manifest_ready()));
  add(module, "manifestReadyEmpty", "ManifestReadyPayload", presentation::write_manifest_ready_payload({"", {}}));

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << module;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
