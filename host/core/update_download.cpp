/*
 * Downloads one update address with libcurl, following redirects by hand so that each hop passes
 * the same checks as the first address. fetch drives a single easy handle through a loop of hops.
 * on_body receives each chunk through the Transfer record, counts it against the byte limit and
 * hands it to the caller's sink. It records an overflow or a sink exception, so the loop can turn
 * curl's aborted transfer into a specific CommandError. fetch_text and fetch_to_file differ only
 * in their sink.
 */
#include "core/update_download.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>

#include "core/command_error.hpp"
#include "core/os_error.hpp"
#include "core/url.hpp"

namespace mirel {

namespace {

constexpr int kMaxRedirects = 5;

bool is_loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

Url parsed(std::string_view url) {
  auto u = parse_url(url);
  if (!u || u->host.empty()) throw CommandError("not an update address: " + std::string(url));
  return *u;
}

void ensure_curl() {
  static std::once_flag once;
  // If curl_global_init fails, the lambda throws; this leaves the once_flag unset, so a later
  // fetch tries again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw CommandError("the download library could not start");
  });
}

struct Transfer {
  std::function<void(const char*, std::size_t)> sink;
  CURL* curl = nullptr;
  std::size_t received = 0;
  std::size_t max_bytes = 0;
  bool too_large = false;
  std::string sink_error;
};

// Only the body of a 200 answer is kept; a redirect's own body is dropped.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // A body from a non-200 answer is consumed without counting toward max_bytes and without
  // reaching the sink.
  if (status != 200) return n;
  // received never exceeds max_bytes, so the subtraction cannot wrap. Returning less than n makes
  // curl abort the transfer, and too_large gives the reason after perform returns.
  if (n > t->max_bytes - t->received) {
    t->too_large = true;
    return 0;
  }
  // A throwing sink must not unwind through libcurl's C frames, so its message is kept and the
  // transfer is aborted.
  try {
    t->sink(data, n);
  } catch (const std::exception& e) {
    t->sink_error = e.what();
    return 0;
  }
  t->received += n;
  return n;
}

void fetch(const std::string& first_url, const FetchLimits& limits, std::function<void(const char*, std::size_t)> sink) {
  ensure_curl();
  check_update_address(first_url, limits.allow_loopback_http);
  const Url origin = parsed(first_url);
  // One deadline covers all hops, and each hop gets only the time left. For example, a 30 s limit
  // with 12 s spent on a redirect leaves 18 s for the next request.
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw CommandError("the download library could not start");
  Transfer transfer{std::move(sink), curl.get(), 0, limits.max_bytes, false, {}};

  std::string url = first_url;
  // Fixed from the first address: once the exchange starts on https, no hop may fall back to http.
  // A loopback http start may still move to https.
  bool secure = origin.scheme == "https";
  for (int hop = 0;; ++hop) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw CommandError("the update server did not answer in time: " + url);
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    // reset clears every option between hops, so each one is set again below.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl does not follow redirects itself; the loop does, after its own checks.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Loopback addresses never go through a configured proxy.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,::1,localhost");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Lets curl refuse early when the announced length is too large, which yields
    // CURLE_FILESIZE_EXCEEDED.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mirel-updater");

    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc, because an aborted write shows up only as a generic write error that
    // would hide the reason.
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      throw CommandError("the update server sent more than expected: " + url);
    if (!transfer.sink_error.empty()) throw CommandError(transfer.sink_error);
    if (rc == CURLE_OPERATION_TIMEDOUT) throw CommandError("the update server did not answer in time: " + url);
    if (rc == CURLE_PARTIAL_FILE) throw CommandError("the download was cut short: " + url);
    if (rc != CURLE_OK) throw CommandError("could not reach the update server: " + std::string(*error ? error : curl_easy_strerror(rc)));

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) return;
    // Only a 3xx status other than 304 leads on; for example, 204 or 404 throws here.
    if (status < 300 || status >= 400 || status == 304)
      throw CommandError("the update server answered " + std::to_string(status) + ": " + url);

    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (!location) throw CommandError("the update server redirected nowhere: " + url);
    const std::string next = location;
    // hop counts the redirects already followed, so a sixth redirect throws and at most five are
    // followed.
    if (hop + 1 > kMaxRedirects) throw CommandError("the update server redirected too often: " + url);
    check_update_address(next, limits.allow_loopback_http);
    const Url target = parsed(next);
    // Hosts must match exactly as parsed, so a redirect to a subdomain is refused.
    if (target.host != origin.host) throw CommandError("the update server redirected to another host: " + next);
    if (secure && target.scheme != "https") throw CommandError("the update server redirected away from https: " + next);
    url = next;
  }
}

}  // namespace

void check_update_address(std::string_view url, bool allow_loopback_http) {
  // A parsed address with no host always falls through to the throw, whatever its scheme.
  if (auto u = parse_url(url); u && !u->host.empty()) {
    if (u->scheme == "https") return;
    if (allow_loopback_http && u->scheme == "http" && is_loopback(u->host)) return;
  }
  throw CommandError("updates are fetched only over https: " + std::string(url));
}

std::string fetch_text(const std::string& url, const FetchLimits& limits) {
  std::string body;
  fetch(url, limits, [&body](const char* data, std::size_t n) { body.append(data, n); });
  return body;
}

void fetch_to_file(const std::string& url, int fd, const FetchLimits& limits) {
  fetch(url, limits, [fd](const char* data, std::size_t n) {
    // Loops over short writes; a write error throws out of the sink into on_body.
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw_os_error("could not store the downloaded update", errno);
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
  });
}

}  // namespace mirel
