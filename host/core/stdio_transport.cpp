#include "core/stdio_transport.hpp"

#include <poll.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "core/request.hpp"

namespace mirel {

namespace {

class AnswerWriter {
 public:
  explicit AnswerWriter(int fd) : fd_(fd) {}

  void write_line(std::string line) {
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    std::string_view rest = line;
    while (!rest.empty() && !gone_) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {  // output handed over non-blocking
          pollfd writable{fd_, POLLOUT, 0};
          ::poll(&writable, 1, -1);
          continue;
        }
        reader_gone();  // nothing left to tell
        return;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void reader_gone() {
    if (!gone_.exchange(true)) spdlog::warn("the answers' reader went away: finishing the requests already read");
  }
  bool gone() const { return gone_; }

 private:
  int fd_;
  std::mutex mutex_;
  std::atomic<bool> gone_ = false;
};

void handle_line(std::string_view line, Dispatcher& dispatcher, AnswerWriter& out) {
  std::string id = "null";
  try {
    Request request = parse_request(line, &id);
    dispatcher.dispatch(request.cmd, request.args,
                        [&out, id = std::move(request.id)](Outcome o) { out.write_line(encode_answer(id, o)); });
  } catch (const CommandError& e) {
    out.write_line(encode_answer(id, Outcome::failure(e.what())));
  }
}

// Waits until `in_fd` has input (or its end) to read; false once the answers' reader is
// gone. A closed pipe shows on its writing end as POLLERR whatever events were asked for.
bool wait_for_input(int in_fd, int out_fd, AnswerWriter& out) {
  pollfd fds[2] = {{in_fd, POLLIN, 0}, {out_fd, 0, 0}};
  for (;;) {
    if (out.gone()) return false;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;  // the read itself tells what is wrong
    }
    if (fds[1].revents & POLLNVAL) fds[1].fd = -1;  // no output to watch; answers are dropped
    else if (fds[1].revents & (POLLERR | POLLHUP)) out.reader_gone();
    if (out.gone()) return false;
    if (fds[0].revents) return true;
  }
}

}  // namespace

int run_stdio(Dispatcher& dispatcher, TaskPool& pool, int in_fd, int out_fd) {
  AnswerWriter out(out_fd);
  std::string line;
  bool oversized = false;  // dropping the rest of a line that exceeded the limit
  bool reader_gone = false;
  char buffer[1 << 16];
  for (;;) {
    if (!wait_for_input(in_fd, out_fd, out)) {
      reader_gone = true;
      break;
    }
    ssize_t n = ::read(in_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto newline = chunk.find('\n');
      auto piece = chunk.substr(0, newline);
      if (!oversized) {
        line.append(piece);
        if (line.size() > kMaxRequestBytes) {
          oversized = true;
          line.clear();
          line.shrink_to_fit();
        }
      }
      if (newline == std::string_view::npos) break;
      chunk.remove_prefix(newline + 1);
      if (oversized) {
        out.write_line(encode_answer("null", Outcome::failure("request too large (at most " +
                                                               std::to_string(kMaxRequestBytes) + " bytes)")));
        oversized = false;
      } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
        handle_line(line, dispatcher, out);
      }
      line.clear();
    }
  }
  // A last line without its newline is a request all the same, unless no one can read
  // its answer.
  if (!reader_gone && !oversized && line.find_first_not_of(" \t\r") != std::string::npos)
    handle_line(line, dispatcher, out);
  pool.wait_idle();
  return 0;
}

}  // namespace mirel
