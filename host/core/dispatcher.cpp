/*
 * Routes commands from the interface by name to handlers that read JSON arguments and return JSON
 * results. A route runs inline on the caller's thread, is posted to the task pool, or is submitted
 * to the request order with a footprint of the paths it names. Each handler runs inside run(),
 * which turns a CommandError into a failure carrying its text and any other exception into an
 * "unexpected failure". Respond receives every outcome, including unknown commands and malformed
 * arguments.
 */
#include "core/dispatcher.hpp"

#include <algorithm>
#include <filesystem>

#include "core/base64.hpp"
#include "core/config.hpp"
#include "core/fs_operations.hpp"
#include "core/url.hpp"

namespace mirel {

using nlohmann::json;

namespace {

// Argument readers: a missing or mistyped argument is a clear rejection, never a crash.
const json& field(const json& args, const char* name) {
  // A static null json stands in for any absent field, so callers can test a reference's type
  // without copying. A non-object args reads as if every field were absent.
  static const json missing;
  if (!args.is_object()) return missing;
  auto it = args.find(name);
  return it == args.end() ? missing : *it;
}

std::string string_arg(const json& args, const char* name) {
  const json& v = field(args, name);
  if (!v.is_string()) throw CommandError(std::string("invalid argument `") + name + "`: expected a string");
  return v.get<std::string>();
}

bool optional_bool_arg(const json& args, const char* name, bool fallback) {
  const json& v = field(args, name);
  // is_null covers both an absent key and an explicit null, so either one yields the fallback.
  if (v.is_null()) return fallback;
  if (!v.is_boolean()) throw CommandError(std::string("invalid argument `") + name + "`: expected true or false");
  return v.get<bool>();
}

std::vector<std::string> string_list_arg(const json& args, const char* name) {
  const json& v = field(args, name);
  if (!v.is_array()) throw CommandError(std::string("invalid argument `") + name + "`: expected a list of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // A single non-string item rejects the whole list; it is not skipped.
    if (!item.is_string()) throw CommandError(std::string("invalid argument `") + name + "`: expected a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A modification time sent back by the interface: absent (no check), null (the note
// must be missing) or whole milliseconds.
std::optional<Mtime> expected_mtime_arg(const json& args, const char* name) {
  // Absence is tested with contains rather than field(), because an explicit null has its own
  // meaning here. A value such as 1.5 or "12" is rejected.
  if (!args.is_object() || !args.contains(name)) return std::nullopt;
  const json& v = args.at(name);
  if (v.is_null()) return Mtime();
  if (v.is_number_integer()) return Mtime(v.get<std::int64_t>());
  throw CommandError(std::string("invalid argument `") + name + "`: expected whole milliseconds or null");
}

json mtime_json(const Mtime& mtime) { return mtime ? json(*mtime) : json(nullptr); }

fs_ops::Existing existing_arg(const json& args) {
  // createNew true makes the write refuse an existing file; absent or false truncates it.
  return optional_bool_arg(args, "createNew", false) ? fs_ops::Existing::refuse : fs_ops::Existing::truncate;
}

// The footprint of a request naming its paths under `keys` (a string, or a list of them).
std::function<Footprint(const json&)> paths_under(std::initializer_list<const char*> keys) {
  std::vector<const char*> names(keys);
  // Unlike the argument readers, this never throws. Mistyped values and non-string list items are
  // left out of the footprint, and the handler's own reader rejects them later.
  return [names](const json& args) {
    std::vector<std::string> paths;
    for (const char* key : names) {
      const json& v = field(args, key);
      if (v.is_string()) paths.push_back(v.get<std::string>());
      if (v.is_array())
        for (const auto& item : v)
          if (item.is_string()) paths.push_back(item.get<std::string>());
    }
    return Footprint::touching(paths);
  };
}

// Whether `path` lies inside one of the folders granted right now, compared lexically
// on component boundaries as footprints are: no disk access, the request order asks it
// under its lock.
bool inside_current_grant(const FsScope& scope, const std::filesystem::path& path) {
  for (const auto& root : scope.granted()) {
    // A root matches when all of its components are a prefix of the path's components. So /a/b
    // covers /a/b and /a/b/c, but not /a/bc or /a.
    auto [root_end, path_pos] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (root_end == root.end()) return true;
  }
  return false;
}

// The update an update operation names by `id`; absent means the latest one offered.
std::optional<std::uint64_t> update_id_arg(const json& args) {
  const json& v = field(args, "id");
  if (v.is_null()) return std::nullopt;
  // Only a non-negative integer is accepted; -1 or 2.0 is rejected.
  if (!v.is_number_unsigned()) throw CommandError("invalid argument `id`: expected an update id");
  return v.get<std::uint64_t>();
}

json update_json(const OfferedUpdate& update, const std::string& running_version) {
  return {{"id", update.id},
          {"version", update.offer.version},
          {"currentVersion", running_version},
          {"notes", update.offer.notes},
          {"date", update.offer.pub_date}};
}

std::string close_request_event(const json& args) {
  auto event = string_arg(args, "event");
  // The name is checked so that listen and unlisten can act only on close-requested.
  if (event != "close-requested") throw CommandError("unknown event: " + event);
  return event;
}

Outcome run(const std::function<json(const json&)>& handler, const json& args) {
  try {
    // CommandError text passes through unchanged. Any other exception gets a prefix so the page
    // can tell the two kinds apart.
    return Outcome::success(handler(args));
  } catch (const CommandError& e) {
    return Outcome::failure(e.what());
  } catch (const std::exception& e) {
    return Outcome::failure(std::string("unexpected failure: ") + e.what());
  }
}

}  // namespace

bool is_openable_link(std::string_view url) {
  // Text that parse_url cannot parse is refused; otherwise only the scheme decides.
  auto parsed = parse_url(url);
  if (!parsed) return false;
  return parsed->scheme == "http" || parsed->scheme == "https" || parsed->scheme == "mailto" ||
         parsed->scheme == "tel";
}

Dispatcher::Dispatcher(FolderCommands& folders, FsScope& scope, HostPlatform& platform, TaskPool& pool,
                       Updater* updater)
    : pool_(pool),
      order_([&pool](std::function<void()> task) { pool.post(std::move(task)); },
             [&scope](const std::filesystem::path& path) { return inside_current_grant(scope, path); }) {
  const auto pooled = Runs::on_pool, here = Runs::inline_;

  // Folder commands. pick_folder waits for the user on a pool thread; later requests
  // wait for it only when they reach outside the folders already granted, since the
  // folder it grants may be the one they need.
  const auto folder_command = [](const json&) { return Footprint::folder_command(); };
  const auto folder_pick = [](const json&) { return Footprint::folder_pick(); };
  // When pick_folder yields nothing, the result is JSON null rather than a failure.
  add_ordered("pick_folder", folder_pick, [&folders](const json&) -> json {
    auto chosen = folders.pick_folder();
    return chosen ? json(*chosen) : json(nullptr);
  });
  add_ordered("allow_directory", folder_command, [&folders](const json& a) -> json {
    folders.allow_directory(string_arg(a, "path"));
    return nullptr;
  });
  add_ordered("adopt_folders", folder_command, [&folders](const json& a) -> json {
    return folders.adopt_folders(string_list_arg(a, "paths"));
  });
  add_ordered("forget_folder", folder_command, [&folders](const json& a) -> json {
    folders.forget_folder(string_arg(a, "path"));
    return nullptr;
  });

  // File system: always off the caller's thread, so a slow disk never blocks the window.
  const auto at_path = paths_under({"path"});
  add_ordered("fs.read_dir", at_path, [&scope](const json& a) -> json {
    json entries = json::array();
    for (const auto& e : fs_ops::read_dir(scope, string_arg(a, "path")))
      entries.push_back({{"name", e.name}, {"isDirectory", e.is_directory}, {"isFile", e.is_file}, {"isSymlink", e.is_symlink}});
    return entries;
  });
  add_ordered("fs.read_text_file", at_path, [&scope](const json& a) -> json {
    return fs_ops::read_text_file(scope, string_arg(a, "path"));
  });
  add_ordered("fs.write_text_file", at_path, [&scope](const json& a) -> json {
    fs_ops::write_text_file(scope, string_arg(a, "path"), string_arg(a, "text"), existing_arg(a));
    return nullptr;
  });
  // A conflict is returned as a successful result under the key "conflict" rather than thrown.
  // Both shapes carry saved.mtime, which is null when it is empty.
  add_ordered("fs.save_text_file", at_path, [&scope, this](const json& a) -> json {
    const auto expected = expected_mtime_arg(a, "expectedMtime");
    const SaveOutcome saved = saver_.save(scope, string_arg(a, "path"), string_arg(a, "text"), expected);
    if (saved.how == SaveOutcome::How::conflict) return {{"conflict", {{"mtime", mtime_json(saved.mtime)}}}};
    return {{"mtime", mtime_json(saved.mtime)}};
  });
  add_ordered("fs.read_file", at_path, [&scope](const json& a) -> json {
    return base64_encode(fs_ops::read_file(scope, string_arg(a, "path")));
  });
  add_ordered("fs.write_file", at_path, [&scope](const json& a) -> json {
    // Decoding happens before the write, so text that is not canonical padded base64 fails without
    // touching the disk.
    auto bytes = base64_decode(string_arg(a, "base64"));
    if (!bytes) throw CommandError("invalid argument `base64`: not valid base64");
    fs_ops::write_file(scope, string_arg(a, "path"), *bytes, existing_arg(a));
    return nullptr;
  });
  add_ordered("fs.mkdir", at_path, [&scope](const json& a) -> json {
    fs_ops::mkdir(scope, string_arg(a, "path"));
    return nullptr;
  });
  add_ordered("fs.remove", at_path, [&scope](const json& a) -> json {
    fs_ops::remove(scope, string_arg(a, "path"), optional_bool_arg(a, "recursive", false));
    return nullptr;
  });
  // The footprint covers both the source and the destination. noReplace true makes the rename
  // refuse to replace an existing destination.
  add_ordered("fs.rename", paths_under({"from", "to"}), [&scope](const json& a) -> json {
    const auto replace =
        optional_bool_arg(a, "noReplace", false) ? fs_ops::Replace::refused : fs_ops::Replace::allowed;
    fs_ops::rename(scope, string_arg(a, "from"), string_arg(a, "to"), replace);
    return nullptr;
  });
  add_ordered("fs.exists", at_path, [&scope](const json& a) -> json {
    return fs_ops::exists(scope, string_arg(a, "path"));
  });
  add_ordered("fs.stat", at_path, [&scope](const json& a) -> json {
    auto s = fs_ops::stat(scope, string_arg(a, "path"));
    // An empty mtime_ms is sent as null.
    return {{"isFile", s.is_file}, {"isDirectory", s.is_directory}, {"size", s.size}, {"mtime", mtime_json(s.mtime_ms)}};
  });

  // Opener: only web, mail and phone links leave the application; only entries inside
  // the granted folders are shown in the file manager.
  add("opener.open_url", pooled, [&platform](const json& a) -> json {
    auto url = string_arg(a, "url");
    // The scheme is checked before the platform is asked, so file: or custom-scheme links do not
    // leave the application.
    if (!is_openable_link(url)) throw CommandError("Only http, https, mailto and tel links can be opened: " + url);
    platform.open_url(url);
    return nullptr;
  });
  // The request is ordered by the paths it names. Exactly one path is accepted, and scope.resolve
  // maps it before the platform sees it.
  add_ordered("opener.reveal_item_in_dir", paths_under({"paths"}), [&platform, &scope](const json& a) -> json {
    auto paths = string_list_arg(a, "paths");
    if (paths.size() != 1) throw CommandError("invalid argument `paths`: expected exactly one path");
    platform.reveal_item(scope.resolve(paths.front()));
    return nullptr;
  });

  add("dialog.confirm", pooled, [&platform](const json& a) -> json {
    return platform.confirm(string_arg(a, "message"));
  });

  // Window close handling: once the page listens, closing asks it first.
  add("event.listen", here, [&platform](const json& a) -> json {
    // Checking the event name first means a wrong name throws before close requests are held or
    // released.
    close_request_event(a);
    platform.hold_close_requests(true);
    return nullptr;
  });
  add("event.unlisten", here, [&platform](const json& a) -> json {
    close_request_event(a);
    platform.hold_close_requests(false);
    return nullptr;
  });
  // window.close and window.destroy share one handler, and both close the window inline.
  for (const char* op : {"window.close", "window.destroy"})
    add(op, here, [&platform](const json&) -> json {
      platform.close_window();
      return nullptr;
    });

  // Updater: network and disk work, so always on the pool.
  const auto updates = [updater]() -> Updater& {
    if (!updater) throw CommandError("updates are not available here");
    return *updater;
  };
  add("updater.check", pooled, [updates](const json&) -> json {
    auto offered = updates().check();
    return offered ? update_json(*offered, updates().settings().running_version) : json(nullptr);
  });
  add("updater.download", pooled, [updates](const json& a) -> json {
    // Only a download that returns is marked verified; a failing download throws before this
    // point.
    auto update = update_json(updates().download(update_id_arg(a)), updates().settings().running_version);
    update["verified"] = true;
    return update;
  });
  add("updater.install", pooled, [updates](const json& a) -> json {
    auto update = update_json(updates().install(update_id_arg(a)), updates().settings().running_version);
    // installed reports the executable path taken from the updater's settings.
    update["installed"] = updates().settings().executable.string();
    return update;
  });
  add("resources.close", here, [updates](const json& a) -> json {
    auto id = update_id_arg(a);
    // Unlike download and install, release needs an explicit id; absent or null is rejected.
    if (!id) throw CommandError("invalid argument `id`: expected an update id");
    updates().release(*id);
    return nullptr;
  });

  add("app.name", here, [](const json&) -> json { return std::string(config::kProductName); });
  add("app.version", here, [](const json&) -> json { return std::string(config::kVersion); });
  add("app.identifier", here, [](const json&) -> json { return std::string(config::kIdentifier); });
}

void Dispatcher::add(std::string name, Runs runs, Handler handler) {
  routes_.emplace(std::move(name), Route{runs, std::move(handler), nullptr});
}

void Dispatcher::add_ordered(std::string name, FootprintOf footprint, Handler handler) {
  // add_ordered is the only way a route gets a footprint, and such routes are marked on_pool.
  routes_.emplace(std::move(name), Route{Runs::on_pool, std::move(handler), std::move(footprint)});
}

void Dispatcher::dispatch(std::string_view cmd, const json& args, Respond respond) {
  auto it = routes_.find(cmd);
  // Unknown names and non-object arguments are answered at once, before any thread is involved.
  // Null args pass and read as if every field were absent.
  if (it == routes_.end()) return respond(Outcome::failure("unknown command: " + std::string(cmd)));
  if (!args.is_object() && !args.is_null())
    return respond(Outcome::failure("invalid arguments for " + std::string(cmd) + ": expected an object"));
  const Route& route = it->second;
  // A route with a footprint goes through the order. Otherwise runs chooses inline or the pool.
  // The handler and args are copied into the task, so it does not depend on the caller's args
  // after dispatch returns.
  if (route.footprint) {
    return order_.submit(route.footprint(args),
                         [handler = route.handler, args, respond = std::move(respond)] { respond(run(handler, args)); });
  }
  // Inline routes respond on the caller's thread before dispatch returns.
  if (route.runs == Runs::inline_) return respond(run(route.handler, args));
  pool_.post([handler = route.handler, args, respond = std::move(respond)] { respond(run(handler, args)); });
}

}  // namespace mirel
