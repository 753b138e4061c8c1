// Stand-in for Windows PowerShell: answers the launcher's two queries (an executable's product
// version and a file's Authenticode signature) from a signature catalogue, a JSON object that maps
// a file's SHA-256 (lower-case hexadecimal) to what Windows would say about it:
//   {"<sha256>": {"status": "Valid", "thumbprint": "AB12…", "subject": "CN=…", "productVersion": "1.6.0"}}
// The catalogue is the file named by TALVOREN_SIGNATURE_CATALOG (none: an empty catalogue).
// A file whose content changed after signing has another digest and so reads as not signed.
// Any other command line is refused with exit code 1.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "infrastructure/checking/integrity.hpp"
#include "platform/environment.hpp"
#include "support/hex.hpp"
#include "support/json_reader.hpp"
#include "support/json_record.hpp"
#include "support/json_writer.hpp"

namespace {

using talvoren::support::Result;
using talvoren::support::Status;
using talvoren::support::failure;
namespace json = talvoren::support::json;

constexpr std::string_view version_script =
    "(Get-Item -LiteralPath $env:TALVOREN_VERSION_FILE).VersionInfo.ProductVersion";
constexpr std::string_view authenticode_script =
    "$s=Get-AuthenticodeSignature -LiteralPath $env:TALVOREN_VERIFY_FILE; $c=$s.SignerCertificate; "
    "[pscustomobject]@{Status=[string]$s.Status;Thumbprint=if($c){$c.GetCertHashString('SHA256')}else{''};"
    "Subject=if($c){$c.Subject}else{''}} | ConvertTo-Json -Compress";

// The stand-in's texts, in one place.
namespace text {
constexpr std::string_view refused = "powershell.exe: {}\n";
constexpr std::string_view unreadable_catalogue = "cannot read the signature catalogue {}";
constexpr std::string_view not_set = "{} is not set";
constexpr std::string_view of_file = "{}: {}";
constexpr std::string_view other_query =
    "this stand-in answers only the launcher's product-version and Authenticode queries";
}  // namespace text

struct Entry {
  std::string status;
  std::string thumbprint;
  std::string subject;
  std::optional<std::string> product_version;
};

// A catalogue entry; every field may be left out, and a product version only where it is given.
Result<Entry> read_entry(json::Reader& reader) {
  Entry entry;
  json::Fields fields{json::text_field("status", entry.status), json::text_field("thumbprint", entry.thumbprint),
                      json::text_field("subject", entry.subject),
                      {"productVersion", [&entry](json::Reader& r) -> Status {
                         auto value = r.read_string();
                         if (!value) {
                           return failure(value.error());
                         }
                         entry.product_version = std::move(*value);
                         return {};
                       }}};
  for (auto& field : fields) {
    field.optional_in_object = field.optional_in_array = true;
  }
  if (auto read = json::read_record(reader, "struct CatalogueEntry", std::move(fields)); !read) {
    return failure(read.error());
  }
  return entry;
}

Result<std::map<std::string, Entry>> read_catalogue() {
  std::map<std::string, Entry> catalogue;
  const auto location = talvoren::platform::environment_variable("TALVOREN_SIGNATURE_CATALOG");
  if (!location) {
    return catalogue;
  }
  std::ifstream in(*location, std::ios::binary);
  if (!in) {
    return failure(fmt::format(text::unreadable_catalogue, *location));
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  json::Reader reader(text);
  auto read = json::read_members(reader, "a signature catalogue", [&](std::string digest) -> Status {
    auto entry = read_entry(reader);
    if (!entry) {
      return failure(entry.error());
    }
    catalogue.insert_or_assign(std::move(digest), std::move(*entry));
    return {};
  });
  if (!read) {
    return failure(read.error());
  }
  if (auto finished = reader.finish(); !finished) {
    return failure(finished.error());
  }
  return catalogue;
}

// The catalogue's entry for the file named by `variable`; none when the file is not listed.
Result<std::optional<Entry>> look_up(std::string_view variable) {
  const auto file = talvoren::platform::environment_variable(variable);
  if (!file) {
    return failure(fmt::format(text::not_set, variable));
  }
  const auto digest = talvoren::infrastructure::file_sha256(*file);
  if (!digest) {
    return failure(fmt::format(text::of_file, *file, digest.error()));
  }
  auto catalogue = read_catalogue();
  if (!catalogue) {
    return failure(catalogue.error());
  }
  const auto found = catalogue->find(talvoren::support::encode_hex(*digest));
  if (found == catalogue->end()) {
    return std::optional<Entry>();
  }
  return std::optional<Entry>(std::move(found->second));
}

int refuse(std::string_view message) {
  fmt::print(stderr, text::refused, message);
  return 1;
}

int product_version() {
  const auto entry = look_up("TALVOREN_VERSION_FILE");
  if (!entry) {
    return refuse(entry.error());
  }
  // A file without version information prints nothing, like PowerShell.
  if (*entry && (*entry)->product_version) {
    std::printf("%s\r\n", (*entry)->product_version->c_str());
  }
  return 0;
}

int authenticode() {
  const auto entry = look_up("TALVOREN_VERIFY_FILE");
  if (!entry) {
    return refuse(entry.error());
  }
  const Entry unsigned_file{.status = "NotSigned", .thumbprint = {}, .subject = {}, .product_version = {}};
  const Entry& found = *entry ? **entry : unsigned_file;
  std::string out;
  {
    json::ObjectWriter object(out);
    json::write_string(object.key("Status"), found.status);
    json::write_string(object.key("Thumbprint"), found.thumbprint);
    json::write_string(object.key("Subject"), found.subject);
  }
  std::printf("%s\r\n", out.c_str());
  return 0;
}

bool is_command_line(std::span<char*> arguments, std::span<const std::string_view> expected) {
  if (arguments.size() != expected.size()) {
    return false;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (arguments[i] != expected[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  constexpr std::string_view version_query[] = {"-NoLogo", "-NoProfile", "-NonInteractive", "-Command",
                                                version_script};
  constexpr std::string_view authenticode_query[] = {
      "-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", authenticode_script};
  if (is_command_line(arguments, version_query)) {
    return product_version();
  }
  if (is_command_line(arguments, authenticode_query)) {
    return authenticode();
  }
  return refuse(text::other_query);
}
