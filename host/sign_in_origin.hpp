#pragma once
// An extra origin the sign-in window may show, for tests that stand in for the identity
// providers with a server on this computer. Each executable links exactly one definition:
// the shipped one (sign_in_origin_built_in.cpp) has none; the test host reads
// MIREL_TEST_SIGN_IN_ORIGIN. The navigation guard accepts only loopback origins here.
#include <string>

namespace mirel {

std::string test_sign_in_origin();

}  // namespace mirel
