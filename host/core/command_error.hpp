#pragma once
// Every command and operation fails by throwing CommandError; its text is what the
// interface receives as the rejection.
#include <stdexcept>
#include <string>

namespace mirel {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace mirel
