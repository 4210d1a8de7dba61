#pragma once
// The updater operations behind "updater.check", "updater.download", "updater.install"
// and "resources.close".
//
// Contract:
// - check fetches the manifest from the endpoint (within `check_timeout`) and answers
//   nullopt when it offers nothing newer, else a new update with its own id. A build
//   without a usable public key, or an endpoint the address rule refuses, fails.
// - download fetches the package of an update (the latest one when no id is given) into
//   a private nameless file (within `download_timeout`) and verifies it against the
//   public key; it answers only once verified. A failed download leaves nothing behind.
// - install places the verified download over the executable (see install_executable);
//   it fails when the update was not downloaded and verified first.
// - release forgets an update and frees its download. Ids never repeat within a run.
// All failures throw CommandError with a text for the log.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/update_manifest.hpp"

namespace mirel {

struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;  // any form minisign::parse_public_key reads; empty: no updates
  std::string running_version;
  std::string platform;
  std::filesystem::path executable;    // what an install replaces
  std::filesystem::path download_dir;  // where the nameless download lives
  std::chrono::milliseconds check_timeout{30000};
  std::chrono::milliseconds download_timeout{600000};
  bool allow_loopback_http = false;  // plain http to this computer: test builds only
};

struct OfferedUpdate {
  std::uint64_t id;
  UpdateOffer offer;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);
  ~Updater();

  std::optional<OfferedUpdate> check();
  OfferedUpdate download(std::optional<std::uint64_t> id);
  OfferedUpdate install(std::optional<std::uint64_t> id);
  void release(std::uint64_t id);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  struct Session;
  std::pair<std::uint64_t, std::shared_ptr<Session>> session(std::optional<std::uint64_t> id);

  const UpdaterSettings settings_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Session>> sessions_;
  std::uint64_t next_id_ = 1;
};

}  // namespace mirel
