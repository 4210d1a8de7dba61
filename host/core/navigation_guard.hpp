#pragma once
// Which pages each web view may show. The main window holds the application and its
// bridge: it stays on Mirel's own origin, blank frames and the sign-in pages. A sign-in
// window (opened from the main window when the user signs in to a cloud account) gets no
// bridge and may show only the sign-in pages and Mirel's own return page.
//
// `test_origin` lets a test build add one more sign-in origin, plain http or https on
// this computer ("http://127.0.0.1:8123"); any other value is ignored. The shipped
// program passes none.
#include <string_view>

namespace mirel {

// Decides whether the web view labelled `label` may navigate to `url`. Pure: it logs
// nothing; the caller reports refusals.
bool navigation_allowed(std::string_view label, std::string_view url, std::string_view test_origin = {});

// Whether the main window may open a sign-in window whose first page is `url`: a sign-in
// page, or a blank page (the sign-in library opens the window at the click and sends it
// on once its request is ready).
bool sign_in_window_allowed(std::string_view url, std::string_view test_origin = {});

}  // namespace mirel
