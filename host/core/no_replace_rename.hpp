#pragma once
// Renaming that never replaces: the check that the destination is free and the rename
// itself are one step in the kernel, so nothing that appears at the destination in the
// meantime can be overwritten. Failures throw CommandError ending in "(os error N)"; an
// occupied destination is "(os error 17)" and leaves both entries as they were.
#include <string>

namespace mirel {

// renameat2(RENAME_NOREPLACE) between entries named relative to folder descriptors
// (O_PATH ones included); on a file system that does not offer it (EINVAL, ENOSYS) a file
// is moved by link() then unlink(), a folder is refused. A case-only rename of one entry
// on a case-insensitive file system (both names reach the same inode, and the new
// spelling is not an entry of its own) is carried out. Flushes the folders involved.
void rename_no_replace_durably_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                                  const std::string& what);

// The fallback on its own, flushing nothing: hard-links `to` to `from` (failing with
// EEXIST when `to` is taken), then unlinks `from`, undoing the link if that fails.
// 0 or the errno.
int rename_by_link_at(int from_dir, const std::string& from, int to_dir, const std::string& to);

}  // namespace mirel
