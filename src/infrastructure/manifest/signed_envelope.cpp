#include "infrastructure/manifest/signed_envelope.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <span>

#include "support/json.hpp"

namespace talvoren::infrastructure::manifest {
namespace {

using support::Status;
using support::failure;
using support::json::Kind;
using support::json::Reader;
namespace describe = support::json::describe;

constexpr std::string_view RECORD = "struct SignedManifestEnvelope";
constexpr std::string_view RECORD_AS_ARRAY = "struct SignedManifestEnvelope with 4 elements";

struct Field {
  std::string_view name;
  std::function<Status(Reader&)> read;
  bool seen = false;
};

Field text_field(std::string_view name, std::string& target) {
  return {name, [&target](Reader& r) -> Status {
            auto value = r.read_string();
            if (!value) return failure(value.error());
            target = std::move(*value);
            return {};
          }};
}

Status read_object(Reader& r, std::span<Field> fields) {
  if (auto begun = r.begin_object(RECORD); !begun) return begun;
  while (true) {
    auto key = r.next_key();
    if (!key) return failure(key.error());
    if (!*key) break;
    const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == **key; });
    if (field == fields.end()) {
      if (auto skipped = r.skip_value(); !skipped) return skipped;
      continue;
    }
    if (field->seen) return failure(r.error(describe::duplicate_field(field->name)));
    field->seen = true;
    if (auto read = field->read(r); !read) return read;
  }
  for (const auto& field : fields) {
    if (!field.seen) return failure(r.error(describe::missing_field(field.name)));
  }
  return {};
}

Status read_array(Reader& r, std::span<Field> fields) {
  if (auto begun = r.begin_array(RECORD); !begun) return begun;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = r.next_element();
    if (!more) return failure(more.error());
    if (!*more) return failure(r.error(describe::invalid_length(i, RECORD_AS_ARRAY)));
    if (auto read = fields[i].read(r); !read) return read;
  }
  return r.end_array();
}

}  // namespace

support::Result<SignedManifestEnvelope> read_signed_manifest_envelope(std::string_view document) {
  SignedManifestEnvelope envelope;
  std::array<Field, 4> fields = {
      Field{"schema",
            [&envelope](Reader& r) -> Status {
              auto value = r.read_u32();
              if (!value) return failure(value.error());
              envelope.schema = *value;
              return {};
            }},
      text_field("key_id", envelope.key_id),
      text_field("payload", envelope.payload),
      text_field("signature", envelope.signature),
  };
  Reader r(document);
  auto kind = r.peek();
  if (!kind) return failure(kind.error());
  Status read;
  if (*kind == Kind::Object) {
    read = read_object(r, fields);
  } else if (*kind == Kind::Array) {
    read = read_array(r, fields);
  } else {
    read = failure(r.invalid_type(RECORD));
  }
  if (!read) return failure(read.error());
  if (auto end = r.finish(); !end) return failure(end.error());
  return envelope;
}

}  // namespace talvoren::infrastructure::manifest
