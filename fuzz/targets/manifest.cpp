// read_manifest on any payload: a manifest that reads is written in the compact form the page
// receives and reads back equal, stage by stage and as a whole.

#include <string>

#include "common/fuzz_support.hpp"
#include "model/manifest_json.hpp"
#include "support/json_reader.hpp"

namespace {

using talvoren::fuzz::check;
namespace json = talvoren::support::json;
namespace model = talvoren::model;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest = model::read_manifest(talvoren::fuzz::as_text(data, size));
  if (!manifest) {
    check(!manifest.error().empty(), "a refused manifest has a reason");
    return 0;
  }
  for (const auto& stage : manifest->stages) {
    std::string written;
    model::write_manifest_stage(stage, written);
    json::Reader reader(written);
    const auto again = model::read_manifest_stage(reader);
    check(again.has_value(), "a written stage reads", written);
    check(reader.finish().has_value(), "a written stage is one value", written);
    check(*again == stage, "a written stage reads back equal", written);
  }
  const std::string written = talvoren::fuzz::write_manifest(*manifest);
  const auto again = model::read_manifest(written);
  check(again.has_value(), "a written manifest reads", written);
  check(*again == *manifest, "a written manifest reads back equal", written);
  return 0;
}
