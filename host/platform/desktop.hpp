#pragma once
// What a windowing platform layer offers the entry point. One implementation per
// platform (GTK + WebKitGTK here).
#include "core/app_context.hpp"
#include "core/granted_folders.hpp"
#include "core/updater.hpp"

#include <string>

namespace mirel {

struct DesktopOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
  Updater* updater = nullptr;
  // A loopback origin the sign-in window may also show, in the test host only.
  std::string test_sign_in_origin;
};

// Opens the window "main", serves the interface and runs the event loop until quit.
int run_desktop(int argc, char** argv, const AppContext& context, GrantedFolders& registry,
                const DesktopOptions& options);

}  // namespace mirel
