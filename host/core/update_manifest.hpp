#pragma once
// The update manifest the update endpoint serves:
//   {"version":"1.2.3","notes":"…","pub_date":"2026-12-16T00:00:00Z",
//    "platforms":{"linux-x86_64":{"url":"https://…/mirel","signature":"<.minisig text>"}}}
//
// Contract: read_manifest answers nullopt when the manifest's version is not newer than
// the running one (semantic-version order), and the offer for `platform` otherwise.
// Other platforms and unknown members are ignored; "notes" and "pub_date" may be absent.
// Text that is not JSON, a version that is not a semantic version, or a newer version
// without an entry (url and signature, both text) for this platform throw CommandError.
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // the whole .minisig text
};

// "<os>-<arch>" of this build, e.g. "linux-x86_64".
std::string_view build_platform();

std::optional<UpdateOffer> read_manifest(std::string_view body, std::string_view running_version,
                                         std::string_view platform);

}  // namespace mirel
