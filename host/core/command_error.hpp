#pragma once
// Every command and operation fails by throwing CommandError; its text is what the
// interface receives as the rejection.
#include <stdexcept>
#include <string>

namespace mirel {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(without_nul(text)) {}

 private:
  // what() is read up to its first NUL, and a path may hold one: it is written as \0.
  static std::string without_nul(const std::string& text) {
    if (text.find('\0') == std::string::npos) return text;
    std::string out;
    for (char c : text) c == '\0' ? out += "\\0" : out += c;
    return out;
  }
};

}  // namespace mirel
