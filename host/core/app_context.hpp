#pragma once
// Everything fixed at build time that the running host needs, built once before the
// event loop starts.
#include "core/asset_table.hpp"

namespace mirel {

struct AppContext {
  AssetTable assets;
};

// Builds the context on a dedicated thread with an 8 MiB stack and waits for it.
// A thread that cannot be created is a fatal stop; a context that cannot be built
// ends the process with status 101.
AppContext build_app_context();

}  // namespace mirel
