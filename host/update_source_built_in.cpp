#include "update_source.hpp"

namespace mirel {

UpdateSource update_source() { return {MIREL_UPDATE_ENDPOINT, MIREL_UPDATE_PUBKEY}; }

}  // namespace mirel
