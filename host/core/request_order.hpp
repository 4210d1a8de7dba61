#pragma once
// Keeps requests that touch the same entries in the order they arrived, while letting
// unrelated ones run side by side and answer out of order.
//
// Each request states its footprint: the paths it touches, or that it is a folder
// command. A request starts only once every earlier request it overlaps has finished:
// two requests overlap when they share a path or one path lies inside the other
// (compared lexically, on component boundaries), and a folder command overlaps every
// request that touches a path or is a folder command, so a grant applies before any
// later request and after every earlier one. A request with an empty footprint
// overlaps nothing and starts at once.
//
// The exception is the folder chooser (Footprint::folder_pick), which may stay open as
// long as the user likes and only adds a grant: it waits like any folder command, and
// later folder commands wait for it, but a later request passes it when, at arrival,
// every path it touches lies inside a folder already granted and no other folder
// command is pending.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mirel {

class Footprint {
 public:
  static Footprint none() { return {}; }
  static Footprint folder_command();
  // The folder chooser: a folder command that only adds a grant (see above).
  static Footprint folder_pick();
  static Footprint touching(const std::vector<std::string>& paths);

  bool empty() const { return !is_folder_command() && paths_.empty(); }
  bool is_folder_command() const { return folder_command_ || folder_pick_; }
  bool is_folder_pick() const { return folder_pick_; }
  // Lexically normal, without a trailing separator.
  const std::vector<std::filesystem::path>& paths() const { return paths_; }

 private:
  bool folder_command_ = false;
  bool folder_pick_ = false;
  std::vector<std::filesystem::path> paths_;
};

class RequestOrder {
 public:
  // Starts a request that is ready to run. It must hand the task to another thread (a
  // pool) rather than run it before returning: it is called with the order's lock held.
  using Launch = std::function<void(std::function<void()>)>;

  // Whether a (lexically normal, absolute) path lies inside a folder granted right now.
  // Asked with the order's lock held, so it must not touch the disk or submit requests.
  using InsideGrant = std::function<bool(const std::filesystem::path&)>;

  // Without `inside_grant`, a pending pick holds back every later request with a path.
  explicit RequestOrder(Launch launch, InsideGrant inside_grant = nullptr)
      : launch_(std::move(launch)), inside_grant_(std::move(inside_grant)) {}
  // Waits until every submitted request has finished.
  ~RequestOrder();
  RequestOrder(const RequestOrder&) = delete;
  RequestOrder& operator=(const RequestOrder&) = delete;

  // Launches `task` once the earlier requests it overlaps have finished; `task` finishes
  // when it returns.
  void submit(Footprint footprint, std::function<void()> task);

 private:
  struct Pending {
    Footprint footprint;
    std::function<void()> task;
    unsigned waiting_on = 0;
    std::vector<std::uint64_t> dependents;
  };
  // The pending requests an arriving one has to wait for; with mutex_ held.
  std::set<std::uint64_t> earlier_overlapping(const Footprint& footprint) const;
  void start(std::uint64_t seq, std::function<void()> task);  // with mutex_ held
  void finish(std::uint64_t seq);

  // Whether a request with `footprint` may pass the pending picks; with mutex_ held.
  bool passes_picks(const Footprint& footprint) const;

  Launch launch_;
  InsideGrant inside_grant_;
  std::mutex mutex_;
  std::condition_variable drained_;
  std::map<std::uint64_t, Pending> pending_;  // submitted and not finished, by arrival
  // Indexes of pending_, so that an arrival finds its overlaps without visiting every
  // pending request: by path (ordered, so a folder's contents are one range), the
  // folder commands, and those of them that are not picks.
  std::multimap<std::string, std::uint64_t> by_path_;
  std::set<std::uint64_t> folder_commands_;
  std::set<std::uint64_t> barriers_;
  std::uint64_t next_seq_ = 0;
};

}  // namespace mirel
