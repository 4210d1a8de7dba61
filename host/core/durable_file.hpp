#pragma once
// Writes that survive a crash or power cut once they return: data and directory
// entries are flushed to the disk.
#include <filesystem>
#include <string_view>

namespace mirel {

// Creates or truncates `path`, writes `bytes`, fsyncs the file and, when the file is
// new, its folder. Throws CommandError ending in "(os error N)".
void write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// rename(2) followed by an fsync of the destination's folder (and the source's, when
// different). Throws CommandError ending in "(os error N)".
void rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

void sync_directory(const std::filesystem::path& dir);

}  // namespace mirel
