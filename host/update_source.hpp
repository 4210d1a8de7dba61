#pragma once
// Where the updater looks for updates and which key it trusts. Each executable links
// exactly one definition: the shipped one (update_source_built_in.cpp) has the CMake cache
// options MIREL_UPDATE_ENDPOINT and MIREL_UPDATE_PUBKEY compiled in; the updater test host
// reads them from its environment, which the shipped executable never does.
#include <string>

namespace mirel {

struct UpdateSource {
  std::string endpoint;
  std::string public_key;  // the 152-character base64 of the minisign public-key file
  bool allow_loopback_http;  // plain http to this computer, for builds that are not releases
};

UpdateSource update_source();

}  // namespace mirel
