#pragma once
#include <string_view>

namespace mirel {

// Decides whether the web view labelled `label` may navigate to `url`. Pure: it logs
// nothing; the caller reports refusals.
bool navigation_allowed(std::string_view label, std::string_view url);

}  // namespace mirel
