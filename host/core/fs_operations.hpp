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

std::vector<DirEntry> read_dir(const FsScope& scope, const std::string& path);
std::string read_text_file(const FsScope& scope, const std::string& path);
// Created or truncated, written and flushed to the disk before returning.
void write_text_file(const FsScope& scope, const std::string& path, const std::string& text);
void mkdir(const FsScope& scope, const std::string& path);
void remove(const FsScope& scope, const std::string& path, bool recursive);
// Replaces an existing file at `to`; flushes the folders involved.
void rename(const FsScope& scope, const std::string& from, const std::string& to);
bool exists(const FsScope& scope, const std::string& path);
FileStat stat(const FsScope& scope, const std::string& path);

}  // namespace mirel::fs_ops
