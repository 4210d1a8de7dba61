// The updater against a loopback HTTP server, with packages signed by the minisign tool:
// what it offers, what it downloads and verifies, and that the executable it would
// replace stays byte for byte as it was unless a verified package replaces it whole.
#include "core/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/update_install.hpp"
#include "file_fixtures.hpp"
#include "loopback_http_server.hpp"
#include "minisign_fixture.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::get;
using testing::HttpReply;
using testing::put;

// Made once per process on first use; `stranger`'s key pair is separate, so its signatures must be
// refused.
const testing::MinisignKeyPair& signer() {
  static const testing::MinisignKeyPair pair;
  return pair;
}
const testing::MinisignKeyPair& stranger() {
  static const testing::MinisignKeyPair pair;
  return pair;
}

const std::string kOld = "#!/bin/sh\necho old build\n";
// About 300 KB, so downloading and verifying take many reads; its start differs from kOld, so any
// partial overwrite shows.
const std::string kNew = [] {
  std::string bytes = "#!/bin/sh\necho new build\n#";
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes + "\n";
}();

// Lists only direct children, dot-files included, so install leftovers beside the executable show
// up.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A server whose answers a test sets per path, an installed "executable" and an updater
// aimed at both.
class UpdaterTest : public ::testing::Test {
 protected:
  // The handler runs while the server serves requests, hence the lock around `replies_`. Unset
  // paths get 404. As the cases below use them, the fourth field makes the reply hang and the last
  // caps how many body bytes are sent; SIZE_MAX sends all.
  UpdaterTest()
      : server_([this](const std::string& path) {
          std::lock_guard lock(mutex_);
          auto it = replies_.find(path);
          return it == replies_.end() ? HttpReply{404, "missing", {}, false, SIZE_MAX} : it->second;
        }) {
    fs::create_directories(app_dir_);
    fs::create_directories(download_dir_);
    put(executable(), kOld);
    // Mode 0755 lets the install tests check that the new executable gets the same permissions.
    fs::permissions(executable(), fs::perms(0755));
  }

  void serve(const std::string& path, HttpReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }

  // Offers `package` as version 0.5.0 with `signature`.
  void offer(const std::string& package, const std::string& signature, const std::string& version = "0.5.0") {
    // The build url points back at this server's /mirel, so a later serve("/mirel", ...) swaps the
    // package without touching the manifest.
    nlohmann::json manifest = {{"version", version},
                               {"notes", "Faster"},
                               {"pub_date", "2026-12-16T00:00:00Z"},
                               {"platforms",
                                {{"linux-x86_64", {{"url", server_.url("/mirel")}, {"signature", signature}}}}}};
    // `serve` replaces any earlier reply for the same path.
    serve("/latest.json", {200, manifest.dump(), {}, false, SIZE_MAX});
    serve("/mirel", {200, package, {}, false, SIZE_MAX});
  }

  // An empty endpoint means this server's manifest. Loopback http is allowed, since the test
  // server speaks plain http.
  UpdaterSettings settings(std::string endpoint = {}) {
    UpdaterSettings s;
    s.endpoint = endpoint.empty() ? server_.url("/latest.json") : endpoint;
    s.public_key = signer().public_key_setting();
    s.running_version = "0.4.21";
    s.platform = "linux-x86_64";
    s.executable = executable();
    s.download_dir = download_dir_;
    s.check_timeout = std::chrono::milliseconds(20000);
    s.download_timeout = std::chrono::milliseconds(20000);
    s.allow_loopback_http = true;
    return s;
  }

  fs::path executable() const { return app_dir_ / "mirel"; }

  // The executable's folder holds only the executable, unchanged.
  void expect_untouched() {
    EXPECT_EQ(get(executable()), kOld);
    EXPECT_EQ(entries(app_dir_), std::set<std::string>{"mirel"});
    EXPECT_TRUE(entries(download_dir_).empty());
  }

  // Declaration order matters: `root_` comes before the paths built from it. `mutex_` and
  // `replies_` come before `server_`, so the server is destroyed first and its handler never
  // outlives them.
  testing::TempDir root_;
  const fs::path app_dir_ = root_ / "app";
  const fs::path download_dir_ = root_ / "downloads";
  std::mutex mutex_;
  std::map<std::string, HttpReply> replies_;
  testing::LoopbackHttpServer server_;
};

TEST_F(UpdaterTest, ChecksDownloadsVerifiesAndInstallsInBothAlgorithms) {
  // One pass per signature algorithm. Each pass resets the executable to kOld, because the
  // previous pass installed kNew.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    put(executable(), kOld);
    // Removing a missing file just returns false, so the first pass does not throw.
    fs::remove(previous_executable(executable()));
    offer(kNew, signer().sign(kNew, legacy));
    Updater updater(settings());

    auto offered = updater.check();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->offer.version, "0.5.0");
    EXPECT_EQ(offered->offer.notes, "Faster");

    // With no id, `download` takes the offer from the last check.
    EXPECT_EQ(updater.download(std::nullopt).id, offered->id);
    EXPECT_EQ(get(executable()), kOld) << "downloading installs nothing";
    EXPECT_TRUE(entries(download_dir_).empty()) << "the download has no name";

    updater.install(offered->id);
    EXPECT_EQ(get(executable()), kNew);
    EXPECT_EQ(fs::status(executable()).permissions() & fs::perms::all, fs::perms(0755));
    // The replaced executable stays beside the new one, named "mirel.previous", until
    // `finish_update_after_start` removes it.
    EXPECT_EQ(get(previous_executable(executable())), kOld) << "kept until the next start succeeds";
    EXPECT_EQ(entries(app_dir_), (std::set<std::string>{"mirel", "mirel.previous"}));

    finish_update_after_start(executable());
    EXPECT_EQ(entries(app_dir_), std::set<std::string>{"mirel"});
    // Finishing twice must be harmless.
    EXPECT_NO_THROW(finish_update_after_start(executable())) << "nothing kept is no error";
  }
}

TEST_F(UpdaterTest, KeepsTheExecutableThatLastStartedUntilANewOneHasStarted) {
  offer(kNew, signer().sign(kNew));
  Updater updater(settings());
  ASSERT_TRUE(updater.check());
  updater.download(std::nullopt);
  // Install without an id uses the downloaded offer.
  updater.install(std::nullopt);
  // A second install before any restart keeps the one that actually ran.
  updater.install(std::nullopt);
  EXPECT_EQ(get(executable()), kNew);
  // The second install does not overwrite the kept previous with kNew, which never ran.
  EXPECT_EQ(get(previous_executable(executable())), kOld);

  // Leftovers of an install cut off long ago go at the next start; a fresh one may be
  // another instance's install in progress and stays.
  const fs::path abandoned = app_dir_ / ".mirel.update-0123456789abcdef";
  const fs::path in_progress = app_dir_ / ".mirel.update-fedcba9876543210";
  put(abandoned, "half");
  put(in_progress, "half");
  fs::last_write_time(abandoned, fs::file_time_type::clock::now() - std::chrono::hours(2));
  finish_update_after_start(executable());
  EXPECT_EQ(entries(app_dir_), (std::set<std::string>{"mirel", ".mirel.update-fedcba9876543210"}));
}

TEST_F(UpdaterTest, NoUpdateWhenTheManifestIsNotNewer) {
  // "0.4.21-rc.2" is a pre-release of the running version and so comes before it.
  for (const char* version : {"0.4.21", "0.4.3", "0.4.21-rc.2"}) {
    offer(kNew, signer().sign(kNew), version);
    Updater updater(settings());
    EXPECT_FALSE(updater.check()) << version;
    // With nothing offered, `download` refuses instead of fetching.
    EXPECT_EQ(error_of([&] { updater.download(std::nullopt); }), "no update was offered: check for one first");
  }
}

TEST_F(UpdaterTest, RefusesEveryBadOfferAndLeavesTheExecutableAsItWas) {
  // XOR with 0x20 changes one byte and keeps the length, so only the signature check can catch it.
  std::string altered = kNew;
  altered[kNew.size() / 3] ^= 0x20;
  const std::string good_signature = signer().sign(kNew);
  const struct {
    const char* name;
    std::string package;
    std::string signature;
    HttpReply reply;  // for the package
    std::string error_start;
  } cases[] = {
      {"signed by another key", kNew, stranger().sign(kNew), {200, kNew}, "the update was signed with another key"},
      {"one altered byte", altered, good_signature, {200, altered}, "the update does not match its signature"},
      {"damaged signature", kNew, good_signature.substr(0, 60), {200, kNew}, "the update's signature is damaged"},
      {"cut short", kNew, good_signature, {200, kNew, {}, false, kNew.size() / 2}, "the download was cut short"},
      {"missing package", kNew, good_signature, {404, "no"}, "the update server answered 404"},
      {"redirect to another host", kNew, good_signature,
       {302, "", {{"Location", "http://localhost:" + std::to_string(server_.port()) + "/mirel-signed"}}},
       "the update server redirected to another host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.package, c.signature);
    serve("/mirel", c.reply);
    serve("/mirel-signed", {200, kNew});
    Updater updater(settings());
    ASSERT_TRUE(updater.check());
    const std::string error = error_of([&] { updater.download(std::nullopt); });
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    // A failed download leaves nothing to install.
    EXPECT_EQ(error_of([&] { updater.install(std::nullopt); }), "the update has not been downloaded and verified yet");
    expect_untouched();
  }
}

TEST_F(UpdaterTest, FollowsARedirectOnTheSameHost) {
  offer(kNew, signer().sign(kNew));
  // A relative Location stays on the same host and is followed.
  serve("/mirel", {301, "", {{"Location", "/releases/mirel"}}});
  serve("/releases/mirel", {200, kNew});
  Updater updater(settings());
  ASSERT_TRUE(updater.check());
  updater.download(std::nullopt);
  updater.install(std::nullopt);
  EXPECT_EQ(get(executable()), kNew);
}

TEST_F(UpdaterTest, CheckFailsClearlyOnBadManifestsAndAddresses) {
  serve("/not-json", {200, "<html>gateway</html>"});
  serve("/hang", {200, "", {}, true});
  serve("/moved", {302, "", {{"Location", "http://localhost:" + std::to_string(server_.port()) + "/latest.json"}}});
  offer(kNew, signer().sign(kNew));

  const struct {
    const char* name;
    std::string endpoint;
    std::string error_start;
  } cases[] = {
      {"not JSON", server_.url("/not-json"), "the update manifest is not JSON"},
      {"redirect to another host", server_.url("/moved"), "the update server redirected to another host"},
      {"plain http to another computer", "http://example.org/latest.json", "updates are fetched only over https"},
      {"not a web address", "file:///etc/passwd", "updates are fetched only over https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Updater updater(settings(c.endpoint));
    const std::string error = error_of([&] { updater.check(); });
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
  }

  // A server that never answers runs into the time-out.
  auto hanging = settings(server_.url("/hang"));
  // A short timeout keeps this case from waiting the full 20 seconds.
  hanging.check_timeout = std::chrono::milliseconds(300);
  Updater updater(hanging);
  EXPECT_EQ(error_of([&] { updater.check(); }).rfind("the update server did not answer in time", 0), 0u);

  // A release build takes plain http from nowhere, this computer included.
  auto release = settings();
  // With loopback http off, even this computer's plain-http server is refused.
  release.allow_loopback_http = false;
  EXPECT_EQ(error_of([&] { Updater(release).check(); }).rfind("updates are fetched only over https", 0), 0u);

  auto keyless = settings();
  keyless.public_key.clear();
  EXPECT_EQ(error_of([&] { Updater(keyless).check(); }), "this build has no update key, so it takes no updates");
}

TEST_F(UpdaterTest, ReleasedUpdatesAreGone) {
  offer(kNew, signer().sign(kNew));
  Updater updater(settings());
  auto first = updater.check();
  auto second = updater.check();
  ASSERT_TRUE(first && second);
  // Each check registers a new offer with its own id, even for the same manifest.
  EXPECT_NE(first->id, second->id);
  updater.release(first->id);
  EXPECT_EQ(error_of([&] { updater.download(first->id); }),
            "unknown or released update: " + std::to_string(first->id));
  // Releasing one id leaves the other usable.
  EXPECT_EQ(updater.download(second->id).id, second->id);
}

TEST(UpdateInstall, TheDownloadFileHasNoNameAndOnlyItsOwnerMayRead) {
  testing::TempDir dir;
  UniqueFd fd = open_private_download(dir.path());
  struct stat st {};
  ASSERT_EQ(fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A link count of 0 means the file has no name in any folder, so nothing is left behind if the
  // process dies.
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(UpdateInstall, InstallChecksTheBytesItWritesAgain) {
  // A download that changed after it was verified is refused at install.
  testing::TempDir dir;
  const fs::path target = dir / "mirel";
  put(target, kOld);
  UniqueFd fd = open_private_download(dir.path());
  std::string altered = kNew;
  altered.back() = '!';
  ASSERT_EQ(::write(fd.get(), altered.data(), altered.size()), static_cast<ssize_t>(altered.size()));
  const auto key = minisign::parse_public_key(signer().public_key_setting());
  const auto signature = minisign::parse_signature(signer().sign(kNew));
  // `install_executable` verifies the bytes again as it writes them. The last byte changed after
  // signing, so the install is refused and the target stays unchanged.
  EXPECT_EQ(error_of([&] { install_executable(fd.get(), key, signature, target); }),
            "the update does not match its signature");
  EXPECT_EQ(get(target), kOld);
  // No temporary file is left beside the target after the refusal.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"mirel"});
}

}  // namespace
}  // namespace mirel
