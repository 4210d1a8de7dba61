// The wire form: any line of bytes either becomes a request or is refused with a
// CommandError; what is accepted encodes back into an answer that is valid JSON and
// echoes the id's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/command_error.hpp"
#include "core/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  mirel::Request request;
  try {
    request = mirel::parse_request(text);
  } catch (const mirel::CommandError&) {
    return 0;
  }
  if (!request.args.is_null() && !request.args.is_object()) std::abort();
  const auto answer = mirel::encode_answer(request.id, mirel::Outcome::success(request.args));
  const auto parsed = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.contains("ok")) std::abort();
  // The id comes back as the very text that was sent.
  if (answer.compare(0, 6, "{\"id\":") != 0 || answer.compare(6, request.id.size(), request.id) != 0) std::abort();
  return 0;
}
