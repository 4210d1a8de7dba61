#include "core/request_order.hpp"

#include <algorithm>

namespace mirel {

namespace fs = std::filesystem;

namespace {

fs::path normal_form(const std::string& path) {
  fs::path normal = fs::path(path).lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto [root_end, path_pos] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

Footprint Footprint::folder_command() {
  Footprint f;
  f.folder_command_ = true;
  return f;
}

Footprint Footprint::touching(const std::vector<std::string>& paths) {
  Footprint f;
  for (const auto& p : paths) f.paths_.push_back(normal_form(p));
  return f;
}

bool Footprint::overlaps(const Footprint& other) const {
  if (empty() || other.empty()) return false;
  if (folder_command_ || other.folder_command_) return true;
  for (const auto& a : paths_) {
    for (const auto& b : other.paths_) {
      if (is_within(a, b) || is_within(b, a)) return true;
    }
  }
  return false;
}

RequestOrder::~RequestOrder() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return pending_.empty(); });
}

void RequestOrder::submit(Footprint footprint, std::function<void()> task) {
  if (footprint.empty()) return launch_(std::move(task));
  std::lock_guard lock(mutex_);
  const std::uint64_t seq = next_seq_++;
  Pending entry{std::move(footprint), {}, 0, {}};
  for (auto& [earlier_seq, earlier] : pending_) {
    if (entry.footprint.overlaps(earlier.footprint)) {
      earlier.dependents.push_back(seq);
      ++entry.waiting_on;
    }
  }
  const bool ready = entry.waiting_on == 0;
  if (!ready) entry.task = std::move(task);
  pending_.emplace(seq, std::move(entry));
  if (ready) start(seq, std::move(task));
}

void RequestOrder::start(std::uint64_t seq, std::function<void()> task) {
  launch_([this, seq, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      finish(seq);
      throw;
    }
    finish(seq);
  });
}

void RequestOrder::finish(std::uint64_t seq) {
  // Everything, the launches included, happens under the lock: once it is released
  // with nothing pending, the destructor may run and nothing here touches `this` again.
  std::lock_guard lock(mutex_);
  auto it = pending_.find(seq);
  std::vector<std::uint64_t> dependents = std::move(it->second.dependents);
  pending_.erase(it);
  for (std::uint64_t next : dependents) {
    Pending& waiting = pending_.at(next);
    if (--waiting.waiting_on == 0) start(next, std::move(waiting.task));
  }
  if (pending_.empty()) drained_.notify_all();
}

}  // namespace mirel
