#include "core/os_error.hpp"

#include <cstring>

namespace mirel {

namespace {

// strerror_r comes in two shapes; glibc with _GNU_SOURCE (always on under g++) returns a
// pointer that may or may not be the buffer, the XSI one fills the buffer and returns 0.
[[maybe_unused]] std::string strerror_result(const char* text, const char* /*buffer*/) { return text; }
[[maybe_unused]] std::string strerror_result(int rc, const char* buffer) {
  return rc == 0 ? std::string(buffer) : std::string("Unknown error");
}

std::string system_text(int code) {
  char buffer[256] = {};
  return strerror_result(::strerror_r(code, buffer, sizeof buffer), buffer);
}

}  // namespace

std::string os_error_text(const std::string& what, int code) {
  return what + ": " + system_text(code) + " (os error " + std::to_string(code) + ")";
}

void throw_os_error(const std::string& what, int code) { throw CommandError(os_error_text(what, code)); }

}  // namespace mirel
