// The test host only: the update endpoint and key, and an extra sign-in origin, come from
// the environment, so a test can point it at loopback servers and a key pair made for the
// run. The shipped executable reads none of these.
#include <cstdlib>

#include "sign_in_origin.hpp"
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

std::string test_sign_in_origin() { return env("MIREL_TEST_SIGN_IN_ORIGIN"); }

}  // namespace mirel
