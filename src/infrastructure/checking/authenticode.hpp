#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// What PowerShell's Get-AuthenticodeSignature says about a file, as the query prints it.
struct SignatureInfo {
  std::string Status;
  std::string Thumbprint;  // SHA-256 of the signer certificate; empty without one
  std::string Subject;     // the signer certificate's subject; empty without one
  bool operator==(const SignatureInfo&) const = default;
};

// One whole JSON document: an object with the three keys (others ignored, none twice, null
// refused) or an array of the three values in order.
support::Result<SignatureInfo> read_signature_info(std::string_view document);

// The thumbprint without its spaces and colons; everything else stays as written.
std::string normalize_thumbprint(std::string_view thumbprint);

// The PowerShell script of the signature query; it reads the file path from TALVOREN_VERIFY_FILE.
inline constexpr std::string_view AUTHENTICODE_SCRIPT =
    "$s=Get-AuthenticodeSignature -LiteralPath $env:TALVOREN_VERIFY_FILE; $c=$s.SignerCertificate; "
    "[pscustomobject]@{Status=[string]$s.Status;Thumbprint=if($c){$c.GetCertHashString('SHA256')}else{''};"
    "Subject=if($c){$c.Subject}else{''}} | ConvertTo-Json -Compress";

// Accepts the file only when PowerShell reports a valid signature whose signer has the policy's
// thumbprint and a subject containing the policy's text (compared in Unicode lower case).
support::Status verify_authenticode(const std::filesystem::path& file, const model::AuthenticodePolicy& policy);

}  // namespace talvoren::infrastructure
