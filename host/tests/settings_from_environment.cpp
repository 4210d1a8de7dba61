// The updater test host only: the endpoint and key come from the environment, so a test
// can point it at a loopback server and a key pair made for the run.
#include <cstdlib>

#include "update_source.hpp"

namespace mirel {

namespace {
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

// Its loopback test server speaks plain http.
UpdateSource update_source() { return {env("MIREL_TEST_UPDATE_ENDPOINT"), env("MIREL_TEST_UPDATE_PUBKEY"), true}; }

}  // namespace mirel
