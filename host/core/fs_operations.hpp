#pragma once
// The "fs" plug-in operations. Every path passes the scope first; failures of the
// operating system end with "(os error N)" so that callers can classify them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fs_scope.hpp"

namespace mirel::fs_ops {

struct DirEntry {
  std::string name;
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

struct FileStat {
  bool is_file = false;
  bool is_directory = false;
  std::uint64_t size = 0;
  std::optional<std::int64_t> mtime_ms;
};

// A symbolic link is described by what it leads to (is_directory, is_file) as well as
// being a link; a dangling one is neither file nor folder.
std::vector<DirEntry> read_dir(const FsScope& scope, const std::string& path);
std::string read_text_file(const FsScope& scope, const std::string& path);
// The bytes of a regular file, whatever they are.
std::string read_file(const FsScope& scope, const std::string& path);

// What writing does when the path already names an entry.
enum class Existing {
  truncate,  // the file is emptied and written (through a link to its target)
  refuse,    // "(os error 17)" and nothing changes, a dangling link counting as an entry
};
// Created or truncated, written and flushed to the disk before returning.
void write_text_file(const FsScope& scope, const std::string& path, const std::string& text,
                     Existing existing = Existing::truncate);
void write_file(const FsScope& scope, const std::string& path, const std::string& bytes,
                Existing existing = Existing::truncate);
void mkdir(const FsScope& scope, const std::string& path);
void remove(const FsScope& scope, const std::string& path, bool recursive);
enum class Replace { allowed, refused };
// With Replace::allowed an existing file at `to` is replaced (the save path relies on
// that); with Replace::refused an existing `to` fails with "(os error 17)" and nothing
// moves. Flushes the folders involved.
void rename(const FsScope& scope, const std::string& from, const std::string& to,
            Replace replace = Replace::allowed);
bool exists(const FsScope& scope, const std::string& path);
FileStat stat(const FsScope& scope, const std::string& path);

}  // namespace mirel::fs_ops
