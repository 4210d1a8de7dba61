#include "core/request_order.hpp"

#include <limits.h>

namespace mirel {

namespace fs = std::filesystem;

namespace {

fs::path normal_form(const std::string& path) {
  fs::path normal = fs::path(path).lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

Footprint Footprint::folder_command() {
  Footprint f;
  f.folder_command_ = true;
  return f;
}

Footprint Footprint::folder_pick() {
  Footprint f;
  f.folder_pick_ = true;
  return f;
}

Footprint Footprint::touching(const std::vector<std::string>& paths) {
  Footprint f;
  for (const auto& p : paths) {
    // The scope refuses such a path before touching the disk, so there is nothing to
    // order; and indexing its folders one by one would cost time quadratic in its length.
    if (p.size() >= PATH_MAX) continue;
    f.paths_.push_back(normal_form(p));
  }
  return f;
}

RequestOrder::~RequestOrder() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return pending_.empty(); });
}

std::set<std::uint64_t> RequestOrder::earlier_overlapping(const Footprint& footprint) const {
  std::set<std::uint64_t> found;
  if (footprint.is_folder_command()) {
    for (const auto& [seq, pending] : pending_) found.insert(seq);
    return found;
  }
  // The latest folder command has itself waited for everything before it. When only
  // picks are pending and may be passed, what they wait for that this request overlaps
  // is found by path below.
  if (!folder_commands_.empty() && !passes_picks(footprint)) found.insert(*folder_commands_.rbegin());
  const auto add_equal = [&](const std::string& key) {
    auto [from, to] = by_path_.equal_range(key);
    for (auto it = from; it != to; ++it) found.insert(it->second);
  };
  for (const fs::path& path : footprint.paths()) {
    add_equal(path.native());
    // Folders around it.
    for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      add_equal(folder.native());
      if (folder == folder.parent_path()) break;
    }
    // Entries inside it: the keys that start with "<path>/", which sort together.
    std::string prefix = path.native();
    if (!prefix.ends_with('/')) prefix.push_back('/');
    std::string past = prefix;
    past.back() = '/' + 1;
    for (auto it = by_path_.lower_bound(prefix); it != by_path_.end() && it->first < past; ++it) found.insert(it->second);
  }
  return found;
}

bool RequestOrder::passes_picks(const Footprint& footprint) const {
  if (!inside_grant_ || !barriers_.empty()) return false;
  for (const fs::path& path : footprint.paths())
    if (!inside_grant_(path)) return false;
  return true;
}

void RequestOrder::submit(Footprint footprint, std::function<void()> task) {
  if (footprint.empty()) return launch_(std::move(task));
  std::lock_guard lock(mutex_);
  const std::uint64_t seq = next_seq_++;
  Pending entry{std::move(footprint), {}, 0, {}};
  for (std::uint64_t earlier : earlier_overlapping(entry.footprint)) {
    pending_.at(earlier).dependents.push_back(seq);
    ++entry.waiting_on;
  }
  if (entry.footprint.is_folder_command()) folder_commands_.insert(seq);
  if (entry.footprint.is_folder_command() && !entry.footprint.is_folder_pick()) barriers_.insert(seq);
  for (const fs::path& path : entry.footprint.paths()) by_path_.emplace(path.native(), seq);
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
  folder_commands_.erase(seq);
  barriers_.erase(seq);
  for (const fs::path& path : it->second.footprint.paths()) {
    auto [from, to] = by_path_.equal_range(path.native());
    for (auto entry = from; entry != to; ++entry) {
      if (entry->second == seq) {
        by_path_.erase(entry);
        break;
      }
    }
  }
  std::vector<std::uint64_t> dependents = std::move(it->second.dependents);
  pending_.erase(it);
  for (std::uint64_t next : dependents) {
    Pending& waiting = pending_.at(next);
    if (--waiting.waiting_on == 0) start(next, std::move(waiting.task));
  }
  if (pending_.empty()) drained_.notify_all();
}

}  // namespace mirel
