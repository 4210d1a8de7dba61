#pragma once
#include <string>

#include "core/command_error.hpp"

namespace mirel {

// "<what>: <system text> (os error N)" — the suffix is what the interface keys on.
std::string os_error_text(const std::string& what, int code);
[[noreturn]] void throw_os_error(const std::string& what, int code);

}  // namespace mirel
