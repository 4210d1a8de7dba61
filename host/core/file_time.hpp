#pragma once
// A file's modification time as the interface counts it: whole milliseconds since 1970.
#include <sys/stat.h>

#include <cstdint>

namespace mirel {

inline std::int64_t mtime_ms(const struct stat& st) {
  // tv_nsec is always in [0, 1e9), so truncating it floors the sum, before 1970 too.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace mirel
