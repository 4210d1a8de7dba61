#include "core/stdio_transport.hpp"

#include <unistd.h>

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
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // the reader went away; nothing left to tell
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
};

void handle_line(std::string_view line, Dispatcher& dispatcher, AnswerWriter& out) {
  nlohmann::json id;
  try {
    Request request = parse_request(line, &id);
    dispatcher.dispatch(request.cmd, request.args,
                        [&out, id = request.id](Outcome o) { out.write_line(encode_answer(id, o)); });
  } catch (const CommandError& e) {
    out.write_line(encode_answer(id, Outcome::failure(e.what())));
  }
}

}  // namespace

int run_stdio(Dispatcher& dispatcher, TaskPool& pool, int in_fd, int out_fd) {
  AnswerWriter out(out_fd);
  std::string line;
  bool oversized = false;  // dropping the rest of a line that exceeded the limit
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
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
        out.write_line(encode_answer(nullptr, Outcome::failure("request too large (at most " +
                                                                std::to_string(kMaxRequestBytes) + " bytes)")));
        oversized = false;
      } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
        handle_line(line, dispatcher, out);
      }
      line.clear();
    }
  }
  if (!oversized && line.find_first_not_of(" \t\r") != std::string::npos) handle_line(line, dispatcher, out);
  pool.wait_idle();
  return 0;
}

}  // namespace mirel
