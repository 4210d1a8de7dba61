#pragma once
// Where a downloaded update waits, and how it replaces the executable.
//
// Contract:
// - open_private_download makes a file in `dir` that has no name (O_TMPFILE) or, where
//   the file system cannot do that, one created exclusively with mode 0600 and unlinked at
//   once: unverified bytes never sit anywhere they could be run or swapped.
// - verify_download reads the file from its start and throws CommandError unless it
//   matches the signature.
// - install_executable copies the download into a new file beside `target` (mode 0600,
//   hidden name), verifying the very bytes it writes, fsyncs it, gives it the target's
//   permission bits, keeps the current executable as "<target>.previous" (unless one is
//   already kept from an update whose first start has not come yet), renames the new file
//   over `target` and fsyncs the folder. Any failure before the rename leaves `target`
//   untouched and removes what it made.
// - finish_update_after_start drops "<target>.previous" once the new executable has
//   started (a missing one is no error), and new files of installs cut off more than an
//   hour ago.
#include <filesystem>

#include "core/durable_file.hpp"
#include "core/minisign.hpp"

namespace mirel {

UniqueFd open_private_download(const std::filesystem::path& dir);

void verify_download(int fd, const minisign::PublicKey& key, const minisign::Signature& signature);

void install_executable(int download_fd, const minisign::PublicKey& key, const minisign::Signature& signature,
                        const std::filesystem::path& target);

std::filesystem::path previous_executable(const std::filesystem::path& target);

void finish_update_after_start(const std::filesystem::path& target);

// The file this process runs from (/proc/self/exe).
std::filesystem::path running_executable();

}  // namespace mirel
