#pragma once
// Fetching the update manifest and package over HTTP(S) with libcurl.
//
// Contract:
// - check_update_address accepts https addresses and, when `allow_loopback_http` is set
//   (builds made for testing, never the shipped one), plain http to a loopback host
//   (127.0.0.1, ::1, localhost); anything else throws CommandError.
// - A fetch succeeds only with status 200 within `timeout` (for the whole exchange,
//   redirects included) and at most `max_bytes` of body. A redirect is followed (at most
//   five) only to the same host, on an address check_update_address accepts and never from
//   https down to http. A body shorter than its announced length, a stalled or refused
//   connection, or any other status throws CommandError; nothing of a failed answer
//   reaches the caller's file beyond what was written before the failure (the caller
//   discards it).
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace mirel {

struct FetchLimits {
  std::chrono::milliseconds timeout;
  std::size_t max_bytes;
  bool allow_loopback_http;
};

void check_update_address(std::string_view url, bool allow_loopback_http);

// The whole body as text.
std::string fetch_text(const std::string& url, const FetchLimits& limits);

// The body written to `fd` from its current offset.
void fetch_to_file(const std::string& url, int fd, const FetchLimits& limits);

}  // namespace mirel
