#pragma once
// Runs a piece of a test in a forked child, for what must not touch the test process:
// dropping root to meet real permission refusals, or lowering a resource limit. The
// child's only channel back is the text it returns; a crash or exception becomes text too.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace mirel::testing {

// The uid and gid of "nobody", which owns nothing the tests create.
inline constexpr uid_t kUnprivilegedId = 65534;

inline std::string in_child(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "<pipe failed>";
  const pid_t pid = ::fork();
  if (pid < 0) return "<fork failed>";
  if (pid == 0) {
    ::close(channel[0]);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("<threw: ") + e.what() + ">";
    }
    const char* data = out.data();
    for (std::size_t left = out.size(); left > 0;) {
      ssize_t n = ::write(channel[1], data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "<child died: " + out + ">";
  return out;
}

// As in_child, with the child running as uid and gid 65534 and no supplementary
// groups, like `setpriv --reuid=65534 --regid=65534 --clear-groups`.
inline std::string as_unprivileged(const std::function<std::string()>& body) {
  return in_child([&]() -> std::string {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
        ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
      return "<could not drop privileges>";
    }
    return body();
  });
}

}  // namespace mirel::testing
