/*
 * Listens on a loopback port chosen by the kernel and serves each accepted connection on its own
 * thread, calling the handler with the request path and recording that path under a mutex for
 * requested(). The destructor sets stopping_, which ends the accept loop and any hanging reply,
 * then joins the acceptor before the connection threads, since only the acceptor adds to
 * connections_.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the updater tests. Each request is answered by
// the test's handler; an answer can also hang (never reply until the server stops) or be
// cut short (announce more bytes than it sends, then close).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirel::testing {

// A reply as the handler wants it sent; the defaults give an empty 200 answer.
struct HttpReply {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  HttpReply() = default;
  HttpReply(int status_, std::string body_, Headers headers_ = {}, bool hang_ = false,
            std::size_t cut_after_ = SIZE_MAX)
      : status(status_), body(std::move(body_)), headers(std::move(headers_)), hang(hang_), cut_after(cut_after_) {}

  int status = 200;
  std::string body;
  Headers headers;
  bool hang = false;                 // accept the request and never answer
  std::size_t cut_after = SIZE_MAX;  // send only this many body bytes, then close
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const std::string& path)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0, so bind takes any free port and getsockname reads back which one it was.
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("loopback server could not listen");
    port_ = ntohs(addr.sin_port);
    // Started last, once the listener is ready.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackHttpServer() {
    // Set first so both loops see it; joining the acceptor before looping over connections_ means
    // the vector no longer grows.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

  std::vector<std::string> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      // The 100 ms timeout lets the loop notice stopping_ even when no connection arrives.
      if (::poll(&p, 1, 100) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; on any error the
      // rest of the data is dropped.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void serve(int fd) {
    std::string request;
    char buffer[4096];
    // Reads only until the blank line that ends the headers; a request body is ignored.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    // For "GET /x HTTP/1.1" the spaces sit at 3 and 6, giving substr(4, 2) = "/x"; a request with
    // no space yields "".
    const std::string path = first_space == std::string::npos ? "" : request.substr(first_space + 1, second_space - first_space - 1);
    {
      std::lock_guard lock(mutex_);
      requested_.push_back(path);
    }
    // Called outside the lock.
    const HttpReply reply = handler_(path);
    if (reply.hang) {
      while (!stopping_) ::poll(nullptr, 0, 50);
      ::close(fd);
      return;
    }
    // Content-Length is always the full body size, so a cut reply announces more than it sends:
    // with a 100-byte body and cut_after 10 the client is promised 100 bytes and gets 10.
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\nContent-Length: " +
                       std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    send_all(fd, head);
    send_all(fd, std::string_view(reply.body).substr(0, std::min(reply.cut_after, reply.body.size())));
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // acceptor thread only, until joined
  std::mutex mutex_;
  std::vector<std::string> requested_;
};

}  // namespace mirel::testing
