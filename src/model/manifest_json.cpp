#include "model/manifest_json.hpp"

#include <array>
#include <functional>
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

constexpr std::array<std::string_view, 6> ACTION_WORDS = {
    "inspect_mta", "provision_gta", "ensure_mta", "process_items", "verify_repository",
    "desktop_shortcut"};
constexpr std::array<std::string_view, 6> ACTION_NAMES = {
    "struct variant StageAction::InspectMta",     "struct variant StageAction::ProvisionGta",
    "struct variant StageAction::EnsureMta",      "struct variant StageAction::ProcessItems",
    "struct variant StageAction::VerifyRepository", "struct variant StageAction::DesktopShortcut"};
constexpr std::array<std::string_view, 5> STRATEGY_WORDS = {"zip", "rar", "copy", "executable",
                                                            "msi"};
constexpr std::array<std::string_view, 5> STRATEGY_NAMES = {
    "struct variant InstallStrategy::Zip", "struct variant InstallStrategy::Rar",
    "struct variant InstallStrategy::Copy", "struct variant InstallStrategy::Executable",
    "struct variant InstallStrategy::Msi"};
constexpr std::array<std::string_view, 3> CONDITION_WORDS = {"always", "gta_missing",
                                                             "mta_missing_or_outdated"};

// One field of a record: its key, how its value is read, and whether it may be left out.
struct Field {
  std::string_view name;
  std::function<Status(Reader&)> read;
  bool optional_in_object = false;
  bool optional_in_array = false;
  bool seen = false;
};

using Fields = std::vector<Field>;

Field text_field(std::string_view name, std::string& target) {
  return {name, [&target](Reader& r) -> Status {
            auto value = r.read_string();
            if (!value) {
              return failure(value.error());
            }
            target = std::move(*value);
            return {};
          }};
}

Field size_field(std::string_view name, std::uint64_t& target) {
  return {name, [&target](Reader& r) -> Status {
            auto value = r.read_u64();
            if (!value) {
              return failure(value.error());
            }
            target = *value;
            return {};
          }};
}

template <class T, class ReadElement>
Status read_list(Reader& r, std::vector<T>& target, ReadElement read_element) {
  if (auto begun = r.begin_array("a sequence"); !begun) {
    return begun;
  }
  while (true) {
    auto more = r.next_element();
    if (!more) {
      return failure(more.error());
    }
    if (!*more) {
      return {};
    }
    auto element = read_element(r);
    if (!element) {
      return failure(element.error());
    }
    target.push_back(std::move(*element));
  }
}

template <class T, class ReadElement>
Field list_field(std::string_view name, std::vector<T>& target, ReadElement read_element,
                 bool optional) {
  return {name,
          [&target, read_element](Reader& r) { return read_list(r, target, read_element); },
          optional, optional};
}

Field text_list_field(std::string_view name, std::vector<std::string>& target) {
  return list_field(name, target, [](Reader& r) { return r.read_string(); }, false);
}

// Object form; `next_key` yields the keys in document order, leaving the reader at each value.
template <class NextKey>
Status read_object_fields(Reader& r, Fields& fields, NextKey next_key) {
  while (true) {
    auto key = next_key();
    if (!key) {
      return failure(key.error());
    }
    if (!*key) {
      break;
    }
    Field* field = nullptr;
    for (auto& candidate : fields) {
      if (candidate.name == **key) {
        field = &candidate;
      }
    }
    if (field == nullptr) {
      if (auto skipped = r.skip_value(); !skipped) {
        return skipped;
      }
      continue;
    }
    if (field->seen) {
      return failure(r.error(describe::duplicate_field(field->name)));
    }
    field->seen = true;
    if (auto read = field->read(r); !read) {
      return read;
    }
  }
  for (const auto& field : fields) {
    if (!field.seen && !field.optional_in_object) {
      return failure(r.error(describe::missing_field(field.name)));
    }
  }
  return {};
}

std::string array_expectation(std::string_view record, std::size_t count) {
  return fmt::format("{} with {} element{}", record, count, count == 1 ? "" : "s");
}

// Array form, the opening bracket (and any tag) already read.
Status read_array_fields(Reader& r, Fields& fields, std::string_view record) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = r.next_element();
    if (!more) {
      return failure(more.error());
    }
    if (!*more) {
      for (std::size_t j = i; j < fields.size(); ++j) {
        if (!fields[j].optional_in_array) {
          return failure(
              r.error(describe::invalid_length(j, array_expectation(record, fields.size()))));
        }
      }
      return {};
    }
    if (auto read = fields[i].read(r); !read) {
      return read;
    }
  }
  return r.end_array();
}

Status read_record(Reader& r, std::string_view record, Fields fields) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind == Kind::Object) {
    if (auto begun = r.begin_object(record); !begun) {
      return begun;
    }
    return read_object_fields(r, fields, [&r] { return r.next_key(); });
  }
  if (*kind == Kind::Array) {
    if (auto begun = r.begin_array(record); !begun) {
      return begun;
    }
    return read_array_fields(r, fields, record);
  }
  return failure(r.invalid_type(record));
}

Result<std::size_t> read_variant_word(Reader& r, std::span<const std::string_view> words) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind != Kind::String) {
    return failure(r.invalid_type("variant identifier"));
  }
  auto word = r.read_string();
  if (!word) {
    return failure(word.error());
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == *word) {
      return i;
    }
  }
  return failure(r.error(describe::unknown_variant(*word, words)));
}

// A union tagged by "kind": an object with the tag anywhere in it, or an array whose first
// element is the tag. `fields_for` chooses the variant and gives the fields that fill it.
template <class FieldsFor>
Status read_tagged(Reader& r, std::string_view union_name, std::span<const std::string_view> words,
                   std::span<const std::string_view> variant_names, FieldsFor fields_for) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind == Kind::Array) {
    if (auto begun = r.begin_array(union_name); !begun) {
      return begun;
    }
    auto more = r.next_element();
    if (!more) {
      return failure(more.error());
    }
    if (!*more) {
      return failure(r.error(describe::missing_field("kind")));
    }
    auto variant = read_variant_word(r, words);
    if (!variant) {
      return failure(variant.error());
    }
    Fields fields = fields_for(*variant);
    return read_array_fields(r, fields, variant_names[*variant]);
  }
  if (*kind != Kind::Object) {
    return failure(r.invalid_type(union_name));
  }

  // The tag may come last, so the other values are only checked now and read afterwards.
  if (auto begun = r.begin_object(union_name); !begun) {
    return begun;
  }
  std::optional<std::size_t> variant;
  std::vector<std::pair<std::string, std::size_t>> content;
  while (true) {
    auto key = r.next_key();
    if (!key) {
      return failure(key.error());
    }
    if (!*key) {
      break;
    }
    if (**key == "kind") {
      if (variant) {
        return failure(r.error(describe::duplicate_field("kind")));
      }
      auto word = read_variant_word(r, words);
      if (!word) {
        return failure(word.error());
      }
      variant = *word;
      continue;
    }
    content.emplace_back(std::move(**key), r.offset());
    if (auto skipped = r.skip_value(); !skipped) {
      return skipped;
    }
  }
  if (!variant) {
    return failure(r.error(describe::missing_field("kind")));
  }
  Fields fields = fields_for(*variant);
  const std::size_t end = r.offset();
  std::size_t next = 0;
  auto status = read_object_fields(r, fields, [&]() -> Result<std::optional<std::string>> {
    if (next == content.size()) {
      r.seek(end);
      return std::optional<std::string>();
    }
    r.seek(content[next].second);
    return std::optional<std::string>(content[next++].first);
  });
  r.seek(end);
  return status;
}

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

void write_text_list(std::string& out, const std::vector<std::string>& texts) {
  support::json::ArrayWriter array(out);
  for (const auto& text : texts) {
    support::json::write_string(array.element(), text);
  }
}

void write_stage_action(const StageAction& action, std::string& out) {
  support::json::ObjectWriter object(out);
  support::json::write_string(object.key("kind"), ACTION_WORDS[action.value.index()]);
  if (const auto* shortcut = std::get_if<StageAction::DesktopShortcut>(&action.value)) {
    support::json::write_string(object.key("name"), shortcut->name);
    support::json::write_string(object.key("connect_url"), shortcut->connect_url);
  }
}

void write_install_strategy(const InstallStrategy& strategy, std::string& out) {
  using support::json::write_string;
  support::json::ObjectWriter object(out);
  write_string(object.key("kind"), STRATEGY_WORDS[strategy.value.index()]);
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

std::string_view condition_word(ItemCondition condition) {
  return CONDITION_WORDS[static_cast<std::size_t>(condition)];
}

Result<RepositoryFile> read_repository_file(Reader& r) {
  RepositoryFile file;
  Fields fields;
  fields.push_back(text_field("path", file.path));
  fields.push_back(size_field("size", file.size));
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

Result<ItemCondition> read_item_condition(Reader& r) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind == Kind::String) {
    auto word = read_variant_word(r, CONDITION_WORDS);
    if (!word) {
      return failure(word.error());
    }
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
  if (!*key) {
    return failure(r.error(describe::invalid_length(0, "map with a single key")));
  }
  std::optional<std::size_t> word;
  for (std::size_t i = 0; i < CONDITION_WORDS.size(); ++i) {
    if (CONDITION_WORDS[i] == **key) {
      word = i;
    }
  }
  if (!word) {
    return failure(r.error(describe::unknown_variant(**key, CONDITION_WORDS)));
  }
  if (auto null = r.read_null("unit variant"); !null) {
    return failure(null.error());
  }
  if (auto closed = r.end_object(); !closed) {
    return failure(closed.error());
  }
  return static_cast<ItemCondition>(*word);
}

Result<InstallStrategy> read_install_strategy(Reader& r) {
  InstallStrategy strategy;
  auto status = read_tagged(
      r, "internally tagged enum InstallStrategy", STRATEGY_WORDS, STRATEGY_NAMES,
      [&strategy](std::size_t variant) -> Fields {
        Fields fields;
        switch (variant) {
          case 0: {
            auto& zip = strategy.value.emplace<InstallStrategy::Zip>();
            fields.push_back(text_field("destination", zip.destination));
            break;
          }
          case 1: {
            auto& rar = strategy.value.emplace<InstallStrategy::Rar>();
            fields.push_back(text_field("destination", rar.destination));
            fields.push_back(text_field("stripPrefix", rar.stripPrefix));
            break;
          }
          case 2: {
            auto& copy = strategy.value.emplace<InstallStrategy::Copy>();
            fields.push_back(text_field("destination", copy.destination));
            break;
          }
          case 3: {
            auto& executable = strategy.value.emplace<InstallStrategy::Executable>();
            fields.push_back(text_list_field("arguments", executable.arguments));
            break;
          }
          default: {
            auto& msi = strategy.value.emplace<InstallStrategy::Msi>();
            fields.push_back(text_list_field("arguments", msi.arguments));
            break;
          }
        }
        return fields;
      });
  if (!status) {
    return failure(status.error());
  }
  return strategy;
}

Result<StageAction> read_stage_action(Reader& r) {
  StageAction action;
  auto status = read_tagged(
      r, "internally tagged enum StageAction", ACTION_WORDS, ACTION_NAMES,
      [&action](std::size_t variant) -> Fields {
        Fields fields;
        switch (variant) {
          case 0: action.value.emplace<StageAction::InspectMta>(); break;
          case 1: action.value.emplace<StageAction::ProvisionGta>(); break;
          case 2: action.value.emplace<StageAction::EnsureMta>(); break;
          case 3: action.value.emplace<StageAction::ProcessItems>(); break;
          case 4: action.value.emplace<StageAction::VerifyRepository>(); break;
          default: {
            auto& shortcut = action.value.emplace<StageAction::DesktopShortcut>();
            fields.push_back(text_field("name", shortcut.name));
            fields.push_back(text_field("connect_url", shortcut.connect_url));
            break;
          }
        }
        return fields;
      });
  if (!status) {
    return failure(status.error());
  }
  return action;
}

Result<ManifestItem> read_manifest_item(Reader& r) {
  ManifestItem item;
  Fields fields;
  fields.push_back(text_field("id", item.id));
  fields.push_back(text_field("url", item.url));
  fields.push_back(size_field("size", item.size));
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

Result<Manifest> read_manifest(std::string_view payload) {
  Reader r(payload);
  Manifest manifest;
  Fields fields;
  fields.push_back(text_field("release", manifest.release));
  fields.push_back(text_field("minimumLauncherVersion", manifest.minimumLauncherVersion));
  fields.push_back(list_field("stages", manifest.stages, read_manifest_stage, false));
  if (auto read = read_record(r, "struct Manifest", std::move(fields)); !read) {
    return failure(read.error());
  }
  if (auto end = r.finish(); !end) {
    return failure(end.error());
  }
  return manifest;
}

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
