#pragma once
// Routes the interface's requests — the folder commands and the plug-in operations
// ("fs.read_dir", ...) — to their handlers. The same dispatcher serves the web view's
// bridge and the windowless stdio transport. Requests that touch the same path run in
// the order they arrived, and a folder command applies before any later request that
// touches a path (the folder chooser only before those reaching outside the folders
// already granted; see RequestOrder); others run side by side and may answer out of order.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/folder_commands.hpp"
#include "core/fs_scope.hpp"
#include "core/host_platform.hpp"
#include "core/note_save.hpp"
#include "core/request_order.hpp"
#include "core/task_pool.hpp"
#include "core/updater.hpp"

namespace mirel {

struct Outcome {
  bool ok = false;
  nlohmann::json value;  // the result when ok
  std::string error;     // the rejection text otherwise

  static Outcome success(nlohmann::json v) { return {true, std::move(v), {}}; }
  static Outcome failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Called exactly once per request, on whichever thread finished the work.
using Respond = std::function<void(Outcome)>;

// Requests larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxRequestBytes = 64u << 20;

class Dispatcher {
 public:
  // Without an updater the update operations fail with a clear text.
  Dispatcher(FolderCommands& folders, FsScope& scope, HostPlatform& platform, TaskPool& pool,
             Updater* updater = nullptr);

  // `args` must be an object (or null for none).
  void dispatch(std::string_view cmd, const nlohmann::json& args, Respond respond);

  // Where a handler runs: on the caller's thread, or on the pool.
  enum class Runs { inline_, on_pool };

 private:
  using Handler = std::function<nlohmann::json(const nlohmann::json& args)>;
  // What a request touches, from its arguments; unset for requests that touch no path.
  using FootprintOf = std::function<Footprint(const nlohmann::json& args)>;
  struct Route {
    Runs runs;
    Handler handler;
    FootprintOf footprint;
  };
  void add(std::string name, Runs runs, Handler handler);
  // Ordered requests always run on the pool.
  void add_ordered(std::string name, FootprintOf footprint, Handler handler);

  std::map<std::string, Route, std::less<>> routes_;
  TaskPool& pool_;
  NoteSaver saver_;
  RequestOrder order_;  // last: it waits for the requests still running when destroyed
};

// "http", "https", "mailto" and "tel" — the only links the opener hands to the system.
bool is_openable_link(std::string_view url);

}  // namespace mirel
