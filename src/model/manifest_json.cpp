/*
 * Reads the manifest JSON into the model types and writes a stage back as compact JSON. Each
 * record reader builds a list of Fields, each binding one JSON key to a member of a local object,
 * and hands it to read_record, which fills that object; any failure is passed up and the partly
 * filled object is dropped. The tagged variants, install strategies and stage actions, go through
 * read_tagged with the tables of manifest_json.hpp: a callback makes the chosen alternative, then
 * fields_of gives the fields that fill it. The writers emit the same keys, with a variant's tag
 * under "kind".
 */
#include "model/manifest_json.hpp"

#include "support/json_faults.hpp"
#include "support/json_record.hpp"
#include "support/json_writer.hpp"

#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace talvoren::model {

namespace {

using support::Result;
using support::Status;
using support::failure;
using support::json::Kind;
using support::json::Reader;
namespace describe = support::json::describe;

using support::json::Field;
using support::json::Fields;
using support::json::list_field;
using support::json::read_record;
using support::json::text_field;
using support::json::text_list_field;
using support::json::u64_field;

// The fields that fill each variant; a variant without any has none.
Fields fields_of(InstallStrategy::Zip& zip) { return {text_field("destination", zip.destination)}; }
// Rar is the only strategy with two texts; both bind to members of the alternative already placed
// in the variant.
Fields fields_of(InstallStrategy::Rar& rar) {
  return {text_field("destination", rar.destination), text_field("stripPrefix", rar.stripPrefix)};
}
Fields fields_of(InstallStrategy::Copy& copy) { return {text_field("destination", copy.destination)}; }
Fields fields_of(InstallStrategy::Executable& executable) {
  return {text_list_field("arguments", executable.arguments)};
}
Fields fields_of(InstallStrategy::Msi& msi) { return {text_list_field("arguments", msi.arguments)}; }
// DesktopShortcut is the only stage action that carries data; its keys match the member names.
Fields fields_of(StageAction::DesktopShortcut& shortcut) {
  return {text_field("name", shortcut.name), text_field("connect_url", shortcut.connect_url)};
}
// Matches the unit alternatives, every stage action except DesktopShortcut: being empty types they
// get no fields, so only their tag is read.
template <class Unit>
  requires std::is_empty_v<Unit>
Fields fields_of(Unit&) {
  return {};
}

// A JSON null resets the target to none; any other value must read as a full policy object. On
// failure the target keeps what it held.
Status read_optional_policy(Reader& r, std::optional<AuthenticodePolicy>& target) {
  auto null = r.read_null_if_present();
  if (!null) {
    return failure(null.error());
  }
  if (*null) {
    target.reset();
    return {};
  }
  auto policy = read_authenticode_policy(r);
  if (!policy) {
    return failure(policy.error());
  }
  target = std::move(*policy);
  return {};
}

// Each text becomes one string element; an empty list gives an array with no elements.
void write_text_list(std::string& out, const std::vector<std::string>& texts) {
  support::json::ArrayWriter array(out);
  for (const auto& text : texts) {
    support::json::write_string(array.element(), text);
  }
}

// The "kind" word comes from STAGE_ACTIONS for the active alternative, so a unit action is written
// with only its tag, e.g. {"kind":"ensure_mta"}.
void write_stage_action(const StageAction& action, std::string& out) {
  support::json::ObjectWriter object(out);
  support::json::write_string(object.key("kind"), STAGE_ACTIONS.word(action.value));
  if (const auto* shortcut = std::get_if<StageAction::DesktopShortcut>(&action.value)) {
    support::json::write_string(object.key("name"), shortcut->name);
    support::json::write_string(object.key("connect_url"), shortcut->connect_url);
  }
}

void write_install_strategy(const InstallStrategy& strategy, std::string& out) {
  using support::json::write_string;
  support::json::ObjectWriter object(out);
  write_string(object.key("kind"), INSTALL_STRATEGIES.word(strategy.value));
  // Rar is tested first because it also has a destination; after it, an alternative with a
  // destination is Zip or Copy, and the rest, Executable and Msi, have only arguments. An
  // alternative with neither member would not compile here.
  std::visit(
      [&](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, InstallStrategy::Rar>) {
          write_string(object.key("destination"), variant.destination);
          write_string(object.key("stripPrefix"), variant.stripPrefix);
        } else if constexpr (requires { variant.destination; }) {
          write_string(object.key("destination"), variant.destination);
        } else {
          write_text_list(object.key("arguments"), variant.arguments);
        }
      },
      strategy.value);
}

void write_repository_file(const RepositoryFile& file, std::string& out) {
  support::json::ObjectWriter object(out);
  support::json::write_string(object.key("path"), file.path);
  support::json::write_u64(object.key("size"), file.size);
  support::json::write_string(object.key("integrity"), file.integrity);
}

// Every key is written, even when empty or absent: a missing policy becomes null and an empty
// repository an empty array, forms read_manifest_item accepts.
void write_manifest_item(const ManifestItem& item, std::string& out) {
  using support::json::write_string;
  support::json::ObjectWriter object(out);
  write_string(object.key("id"), item.id);
  write_string(object.key("url"), item.url);
  support::json::write_u64(object.key("size"), item.size);
  write_string(object.key("integrity"), item.integrity);
  write_string(object.key("condition"), condition_word(item.condition));
  write_install_strategy(item.strategy, object.key("strategy"));
  auto& policy_out = object.key("authenticode");
  if (item.authenticode) {
    support::json::ObjectWriter policy(policy_out);
    write_string(policy.key("certificateSha256"), item.authenticode->certificateSha256);
    write_string(policy.key("subjectContains"), item.authenticode->subjectContains);
  } else {
    support::json::write_null(policy_out);
  }
  support::json::ArrayWriter repository(object.key("repository"));
  for (const auto& file : item.repository) {
    write_repository_file(file, repository.element());
  }
}

}  // namespace

// A table lookup, e.g. MtaMissingOrOutdated gives "mta_missing_or_outdated".
std::string_view condition_word(ItemCondition condition) {
  return ITEM_CONDITIONS.word(condition);
}

// The three keys bind to members of the local file, which is returned only when read_record
// succeeds.
Result<RepositoryFile> read_repository_file(Reader& r) {
  RepositoryFile file;
  Fields fields;
  fields.push_back(text_field("path", file.path));
  fields.push_back(u64_field("size", file.size));
  fields.push_back(text_field("integrity", file.integrity));
  if (auto read = read_record(r, "struct RepositoryFile", std::move(fields)); !read) {
    return failure(read.error());
  }
  return file;
}

Result<AuthenticodePolicy> read_authenticode_policy(Reader& r) {
  AuthenticodePolicy policy;
  Fields fields;
  fields.push_back(text_field("certificateSha256", policy.certificateSha256));
  fields.push_back(text_field("subjectContains", policy.subjectContains));
  if (auto read = read_record(r, "struct AuthenticodePolicy", std::move(fields)); !read) {
    return failure(read.error());
  }
  return policy;
}

// Takes two forms: a bare word such as "gta_missing", or a one-key object whose key is the word
// and whose value is null. peek only looks at the next value's kind, so each branch then reads it
// from the start.
Result<ItemCondition> read_item_condition(Reader& r) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind == Kind::String) {
    auto word = support::json::read_variant_word(r, ITEM_CONDITIONS.words());
    if (!word) {
      return failure(word.error());
    }
    // The index of the matched word becomes the enum value, which holds because
    // ITEM_CONDITION_WORDS lists the words in the enum's order: "gta_missing" is index 1,
    // GtaMissing.
    return static_cast<ItemCondition>(*word);
  }
  if (*kind != Kind::Object) {
    return failure(r.invalid_type("enum ItemCondition"));
  }
  // The one-key form: {"gta_missing": null}.
  if (auto begun = r.begin_object("enum ItemCondition"); !begun) {
    return failure(begun.error());
  }
  auto key = r.next_key();
  if (!key) {
    return failure(key.error());
  }
  // An empty object {} has no key and is refused as a map of length 0.
  if (!*key) {
    return failure(r.error(describe::invalid_length(0, "map with a single key")));
  }
  const auto condition = ITEM_CONDITIONS.find(**key);
  if (!condition) {
    return failure(r.error(describe::unknown_variant(**key, ITEM_CONDITIONS.words())));
  }
  // The key's value must be null; any other value fails even when the word is known.
  if (auto null = r.read_null("unit variant"); !null) {
    return failure(null.error());
  }
  if (auto closed = r.end_object(); !closed) {
    return failure(closed.error());
  }
  return *condition;
}

// The callback replaces strategy.value with a fresh alternative and returns fields bound to
// members inside it, so strategy.value must not be reassigned after the callback or those bindings
// would point at a destroyed object.
Result<InstallStrategy> read_install_strategy(Reader& r) {
  InstallStrategy strategy;
  auto status = support::json::read_tagged(
      r, "internally tagged enum InstallStrategy", INSTALL_STRATEGIES.words(),
      INSTALL_STRATEGIES.records(), [&strategy](std::size_t variant) {
        strategy.value = INSTALL_STRATEGIES.make(variant);
        return std::visit([](auto& chosen) { return fields_of(chosen); }, strategy.value);
      });
  if (!status) {
    return failure(status.error());
  }
  return strategy;
}

Result<StageAction> read_stage_action(Reader& r) {
  StageAction action;
  auto status = support::json::read_tagged(
      r, "internally tagged enum StageAction", STAGE_ACTIONS.words(), STAGE_ACTIONS.records(),
      [&action](std::size_t variant) {
        action.value = STAGE_ACTIONS.make(variant);
        return std::visit([](auto& chosen) { return fields_of(chosen); }, action.value);
      });
  if (!status) {
    return failure(status.error());
  }
  return action;
}

// When the record leaves "condition" unread, the member keeps its default, Always.
Result<ManifestItem> read_manifest_item(Reader& r) {
  ManifestItem item;
  Fields fields;
  fields.push_back(text_field("id", item.id));
  fields.push_back(text_field("url", item.url));
  fields.push_back(u64_field("size", item.size));
  fields.push_back(text_field("integrity", item.integrity));
  fields.push_back({"condition",
                    [&item](Reader& reader) -> Status {
                      auto condition = read_item_condition(reader);
                      if (!condition) {
                        return failure(condition.error());
                      }
                      item.condition = *condition;
                      return {};
                    },
                    true, true});
  // The strategy is read whole and then moved in, so a failed read leaves item.strategy as it was.
  fields.push_back({"strategy", [&item](Reader& reader) -> Status {
                      auto strategy = read_install_strategy(reader);
                      if (!strategy) {
                        return failure(strategy.error());
                      }
                      item.strategy = std::move(*strategy);
                      return {};
                    }});
  // Absent or null means no policy; the array form must still give it.
  fields.push_back({"authenticode",
                    [&item](Reader& reader) { return read_optional_policy(reader, item.authenticode); },
                    true, false});
  fields.push_back(list_field("repository", item.repository, read_repository_file, true));
  if (auto read = read_record(r, "struct ManifestItem", std::move(fields)); !read) {
    return failure(read.error());
  }
  return item;
}

// Reads the stage's texts, its tagged action and its items list; each item goes through
// read_manifest_item.
Result<ManifestStage> read_manifest_stage(Reader& r) {
  ManifestStage stage;
  Fields fields;
  fields.push_back(text_field("id", stage.id));
  fields.push_back(text_field("title", stage.title));
  fields.push_back(text_field("description", stage.description));
  fields.push_back({"action", [&stage](Reader& reader) -> Status {
                      auto action = read_stage_action(reader);
                      if (!action) {
                        return failure(action.error());
                      }
                      stage.action = std::move(*action);
                      return {};
                    }});
  fields.push_back(list_field("items", stage.items, read_manifest_item, true));
  if (auto read = read_record(r, "struct ManifestStage", std::move(fields)); !read) {
    return failure(read.error());
  }
  return stage;
}

// The whole payload must be this one record; reading checks shape and types only, so stage order
// and the minimum version are left to check_stage_order and check_launcher_version.
Result<Manifest> read_manifest(std::string_view payload) {
  Manifest manifest;
  Fields fields;
  fields.push_back(text_field("release", manifest.release));
  fields.push_back(text_field("minimumLauncherVersion", manifest.minimumLauncherVersion));
  fields.push_back(list_field("stages", manifest.stages, read_manifest_stage, false));
  if (auto read = support::json::read_record_document(payload, "struct Manifest", std::move(fields));
      !read) {
    return failure(read.error());
  }
  return manifest;
}

// Keys come in the reader's order, and the action and items use the forms the readers accept.
void write_manifest_stage(const ManifestStage& stage, std::string& out) {
  using support::json::write_string;
  support::json::ObjectWriter object(out);
  write_string(object.key("id"), stage.id);
  write_string(object.key("title"), stage.title);
  write_string(object.key("description"), stage.description);
  write_stage_action(stage.action, object.key("action"));
  support::json::ArrayWriter items(object.key("items"));
  for (const auto& item : stage.items) {
    write_manifest_item(item, items.element());
  }
}

}  // namespace talvoren::model
