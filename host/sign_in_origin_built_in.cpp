// The shipped executable: sign-in windows show the identity providers' pages only.
#include "sign_in_origin.hpp"

namespace mirel {

std::string test_sign_in_origin() { return {}; }

}  // namespace mirel
