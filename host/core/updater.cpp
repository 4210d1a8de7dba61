/*
 * Keeps one session per offered update, from check through download and install, keyed by ids
 * counting up from 1. Download keeps the verified descriptor and the parsed signature in the
 * session, and install requires both. Sessions are shared_ptrs, so a running call keeps its
 * session alive after release or eviction removes it from the map. The updater's mutex guards only
 * the map; each session's mutex serialises its own download and install.
 */
#include "core/updater.hpp"

#include "core/command_error.hpp"
#include "core/durable_file.hpp"
#include "core/minisign.hpp"
#include "core/update_download.hpp"
#include "core/update_install.hpp"

namespace mirel {

namespace {

// 1u << 20 is 1 MiB, the cap on the manifest body; 512u << 20 below is 512 MiB, the cap on a
// package.
constexpr std::size_t kMaxManifestBytes = 1u << 20;
constexpr std::size_t kMaxPackageBytes = 512u << 20;
// Updates a client checks for and never releases are dropped oldest first beyond this.
constexpr std::size_t kMaxSessions = 16;

}  // namespace

struct Updater::Session {
  UpdateOffer offer;
  std::mutex mutex;  // one download or install of this update at a time
  std::optional<UniqueFd> verified;
  std::optional<minisign::Signature> signature;
};

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
Updater::~Updater() = default;

std::optional<OfferedUpdate> Updater::check() {
  if (settings_.public_key.empty()) throw CommandError("this build has no update key, so it takes no updates");
  // Parsed only so a malformed key fails before any network request; the result is discarded.
  minisign::parse_public_key(settings_.public_key);
  check_update_address(settings_.endpoint, settings_.allow_loopback_http);
  const std::string body =
      fetch_text(settings_.endpoint, {settings_.check_timeout, kMaxManifestBytes, settings_.allow_loopback_http});
  auto offer = read_manifest(body, settings_.running_version, settings_.platform);
  if (!offer) return std::nullopt;
  // The package address must pass the same address rule as the endpoint before a session is
  // recorded.
  check_update_address(offer->url, settings_.allow_loopback_http);

  auto created = std::make_shared<Session>();
  created->offer = *offer;
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  sessions_.emplace(id, std::move(created));
  while (sessions_.size() > kMaxSessions) sessions_.erase(sessions_.begin());
  return OfferedUpdate{id, std::move(*offer)};
}

std::pair<std::uint64_t, std::shared_ptr<Updater::Session>> Updater::session(std::optional<std::uint64_t> id) {
  std::lock_guard lock(mutex_);
  if (sessions_.empty()) throw CommandError("no update was offered: check for one first");
  // Without an id, the newest session (the highest id) is used.
  if (!id) return *sessions_.rbegin();
  auto it = sessions_.find(*id);
  if (it == sessions_.end()) throw CommandError("unknown or released update: " + std::to_string(*id));
  return *it;
}

OfferedUpdate Updater::download(std::optional<std::uint64_t> id) {
  auto [key, s] = session(id);
  std::lock_guard lock(s->mutex);
  const auto public_key = minisign::parse_public_key(settings_.public_key);
  auto signature = minisign::parse_signature(s->offer.signature);
  // Clearing the old result first means a failed fetch or verification leaves the session
  // unverified rather than still holding an earlier file.
  s->verified.reset();
  UniqueFd file = open_private_download(settings_.download_dir);
  fetch_to_file(s->offer.url, file.get(), {settings_.download_timeout, kMaxPackageBytes, settings_.allow_loopback_http});
  verify_download(file.get(), public_key, signature);
  s->verified.emplace(std::move(file));
  s->signature = std::move(signature);
  return OfferedUpdate{key, s->offer};
}

OfferedUpdate Updater::install(std::optional<std::uint64_t> id) {
  auto [key, s] = session(id);
  std::lock_guard lock(s->mutex);
  if (!s->verified || !s->signature) throw CommandError("the update has not been downloaded and verified yet");
  install_executable(s->verified->get(), minisign::parse_public_key(settings_.public_key), *s->signature,
                     settings_.executable);
  return OfferedUpdate{key, s->offer};
}

void Updater::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

}  // namespace mirel
