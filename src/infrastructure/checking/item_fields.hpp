#pragma once

#include "infrastructure/http/url.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// The checks of the item's manifest fields before anything is fetched, in their order; the
// first failure is the answer.
support::Status validate_item(const model::ManifestItem& item);

// The item's URL as the download requests it; "Nieprawidłowy URL elementu {}." when it is none.
support::Result<http::Url> item_url(const model::ManifestItem& item);

}  // namespace talvoren::infrastructure
