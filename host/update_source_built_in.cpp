#include "update_source.hpp"

namespace mirel {

#ifdef NDEBUG
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

// A release fetches updates over https only.
UpdateSource update_source() { return {MIREL_UPDATE_ENDPOINT, MIREL_UPDATE_PUBKEY, !kReleaseBuild}; }

}  // namespace mirel
