/*
 * Checks a file's Authenticode signature against a manifest policy by having PowerShell run a
 * fixed script and reading the JSON record it prints. verify_authenticode starts the process with
 * the file path in an environment variable, requires exit code 0, and parses the output through
 * read_signature_info. It then applies three tests in turn: the status must be exactly "Valid",
 * the thumbprint must equal the policy's, and the subject must contain the policy's text. The
 * first failing step decides the message returned.
 */
#include "infrastructure/checking/authenticode.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "support/ascii_case.hpp"
#include "support/json_record.hpp"
#include "support/unicode_case.hpp"

namespace talvoren::infrastructure {
namespace {

using support::failure;

namespace text {
constexpr std::string_view cannot_verify = "Nie można zweryfikować podpisu: {}";
constexpr std::string_view system_check_failed = "Systemowa weryfikacja podpisu nie powiodła się.";
constexpr std::string_view unreadable = "Nieczytelny wynik weryfikacji Authenticode.";
constexpr std::string_view status = "Podpis cyfrowy ma status: {}.";
constexpr std::string_view thumbprint_mismatch = "Certyfikat instalatora nie zgadza się z manifestem.";
constexpr std::string_view subject_mismatch = "Wydawca instalatora nie zgadza się z manifestem.";
}  // namespace text

// Name of the environment variable that carries the file's full path to the script.
constexpr std::string_view verify_file_variable = "TALVOREN_VERIFY_FILE";

}  // namespace

support::Result<SignatureInfo> read_signature_info(std::string_view document) {
  namespace json = support::json;
  SignatureInfo info;
  // The record must supply the three text fields Status, Thumbprint and Subject; a parse failure
  // passes its own message on.
  auto read = json::read_record_document(document, "struct SignatureInfo",
                                         {json::text_field("Status", info.Status),
                                          json::text_field("Thumbprint", info.Thumbprint),
                                          json::text_field("Subject", info.Subject)});
  if (!read) {
    return failure(read.error());
  }
  return info;
}

// Drops spaces and colons only, so "AB:CD ef" becomes "ABCDef"; letter case is left for the
// comparison to ignore.
std::string normalize_thumbprint(std::string_view thumbprint) {
  std::string normalized;
  normalized.reserve(thumbprint.size());
  for (const char c : thumbprint) {
    if (c != ' ' && c != ':') {
      normalized.push_back(c);
    }
  }
  return normalized;
}

support::Status verify_authenticode(const std::filesystem::path& file, const model::AuthenticodePolicy& policy) {
  platform::ProcessSpec query;
  query.program = "powershell.exe";
  // NoProfile and ExecutionPolicy Bypass keep user profiles and the local script policy from
  // affecting how the script runs.
  query.arguments = {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                     std::string(AUTHENTICODE_SCRIPT)};
  // The full path travels in the environment, so it is never part of the command line.
  query.environment = {{std::string(verify_file_variable), platform::full_path(file).string()}};
  query.input = platform::ProcessSpec::Input::inherit;
  // Standard output is captured because it carries the JSON record.
  query.output = platform::ProcessSpec::Output::capture;
  query.creation_flags = platform::CREATE_NO_WINDOW;

  const auto answer = platform::run_process(query);
  if (!answer) {
    return failure(fmt::format(text::cannot_verify, answer.error().text()));
  }
  // A nonzero exit is reported with one generic message, and the captured output is not examined.
  if (answer->exit_code != 0) {
    return failure(std::string(text::system_check_failed));
  }
  const auto info = read_signature_info(answer->standard_output);
  if (!info) {
    return failure(std::string(text::unreadable));
  }
  // Only the manifest thumbprint is normalized; the reported one is compared as printed while
  // ignoring ASCII case, so "AB:CD" in the policy matches "abcd".
  const std::string expected_thumbprint = normalize_thumbprint(policy.certificateSha256);
  // The comparison is case-sensitive, and any other status text is shown to the user.
  if (info->Status != "Valid") {
    return failure(fmt::format(text::status, info->Status));
  }
  if (!support::equals_ignoring_ascii_case(info->Thumbprint, expected_thumbprint)) {
    return failure(std::string(text::thumbprint_mismatch));
  }
  // Both sides are lowercased with Unicode rules before the substring search; an empty
  // subjectContains is found in any subject.
  if (support::unicode_lower(info->Subject).find(support::unicode_lower(policy.subjectContains)) ==
      std::string::npos) {
    return failure(std::string(text::subject_mismatch));
  }
  return {};
}

}  // namespace talvoren::infrastructure
