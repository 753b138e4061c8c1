#include <gtest/gtest.h>

#include <limits>

#include "presentation/payloads.hpp"

namespace talvoren::presentation {
namespace {

TEST(Payloads, ProgressKeysInOrderWithFloatsAndEscapes) {
  application::ProgressUpdate update{"gta", application::ProgressPhase::Downloading, "Tytuł \"GTA\"\nSA", "Pobieranie…",
                                     1024, 18446744073709551615u, 7, 100.0, 1.0 / 6.0 * 100.0};
  EXPECT_EQ(write_progress_payload(update),
            R"({"stageId":"gta","phase":"downloading","title":"Tytuł \"GTA\"\nSA","detail":"Pobieranie…",)"
            R"("downloadedBytes":1024,"totalBytes":18446744073709551615,"speedBytesPerSecond":7,)"
            R"("itemProgress":100.0,"overallProgress":16.666666666666664})");

  update.itemProgress = std::numeric_limits<double>::quiet_NaN();
  update.overallProgress = std::numeric_limits<double>::infinity();
  EXPECT_NE(write_progress_payload(update).find(R"("itemProgress":null,"overallProgress":null})"),
            std::string::npos);
}

TEST(Payloads, InspectionWritesAbsentTextsAsNull) {
  application::SystemInspection inspection;
  inspection.gtaInstalled = true;
  inspection.gtaPath = "C:\\Gry\\GTA San Andreas";
  EXPECT_EQ(write_inspection(inspection),
            R"({"gtaInstalled":true,"gtaPath":"C:\\Gry\\GTA San Andreas","mtaInstalled":false,)"
            R"("mtaCompatible":false,"mtaVersion":null,"mtaPath":null})");
}

TEST(Payloads, ManifestReadyCarriesEveryStage) {
  application::ManifestReadyPayload payload;
  payload.release = "2026.12";
  EXPECT_EQ(write_manifest_ready_payload(payload), R"({"release":"2026.12","stages":[]})");
  model::ManifestStage stage;
  stage.id = "inspect";
  stage.action.value = model::StageAction::InspectMta{};
  payload.stages = {stage, stage};
  EXPECT_EQ(write_manifest_ready_payload(payload),
            R"({"release":"2026.12","stages":[{"id":"inspect","title":"","description":"",)"
            R"("action":{"kind":"inspect_mta"},"items":[]},{"id":"inspect","title":"","description":"",)"
            R"("action":{"kind":"inspect_mta"},"items":[]}]})");
}

}  // namespace
}  // namespace talvoren::presentation
