#include "core/dispatcher.hpp"

#include "core/config.hpp"
#include "core/fs_operations.hpp"
#include "core/url.hpp"

namespace mirel {

using nlohmann::json;

namespace {

// Argument readers: a missing or mistyped argument is a clear rejection, never a crash.
const json& field(const json& args, const char* name) {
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
    if (!item.is_string()) throw CommandError(std::string("invalid argument `") + name + "`: expected a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string close_request_event(const json& args) {
  auto event = string_arg(args, "event");
  if (event != "close-requested") throw CommandError("unknown event: " + event);
  return event;
}

Outcome run(const std::function<json(const json&)>& handler, const json& args) {
  try {
    return Outcome::success(handler(args));
  } catch (const CommandError& e) {
    return Outcome::failure(e.what());
  } catch (const std::exception& e) {
    return Outcome::failure(std::string("unexpected failure: ") + e.what());
  }
}

}  // namespace

bool is_openable_link(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  return parsed->scheme == "http" || parsed->scheme == "https" || parsed->scheme == "mailto" ||
         parsed->scheme == "tel";
}

Dispatcher::Dispatcher(FolderCommands& folders, FsScope& scope, HostPlatform& platform, TaskPool& pool)
    : pool_(pool) {
  const auto pooled = Runs::on_pool, here = Runs::inline_;

  // Folder commands. pick_folder waits for the user on a pool thread; the others are quick.
  add("pick_folder", pooled, [&folders](const json&) -> json {
    auto chosen = folders.pick_folder();
    return chosen ? json(*chosen) : json(nullptr);
  });
  add("allow_directory", here, [&folders](const json& a) -> json {
    folders.allow_directory(string_arg(a, "path"));
    return nullptr;
  });
  add("adopt_folders", here, [&folders](const json& a) -> json {
    return folders.adopt_folders(string_list_arg(a, "paths"));
  });
  add("forget_folder", here, [&folders](const json& a) -> json {
    folders.forget_folder(string_arg(a, "path"));
    return nullptr;
  });

  // File system: always off the caller's thread, so a slow disk never blocks the window.
  add("fs.read_dir", pooled, [&scope](const json& a) -> json {
    json entries = json::array();
    for (const auto& e : fs_ops::read_dir(scope, string_arg(a, "path")))
      entries.push_back({{"name", e.name}, {"isDirectory", e.is_directory}, {"isFile", e.is_file}, {"isSymlink", e.is_symlink}});
    return entries;
  });
  add("fs.read_text_file", pooled, [&scope](const json& a) -> json {
    return fs_ops::read_text_file(scope, string_arg(a, "path"));
  });
  add("fs.write_text_file", pooled, [&scope](const json& a) -> json {
    fs_ops::write_text_file(scope, string_arg(a, "path"), string_arg(a, "text"));
    return nullptr;
  });
  add("fs.mkdir", pooled, [&scope](const json& a) -> json {
    fs_ops::mkdir(scope, string_arg(a, "path"));
    return nullptr;
  });
  add("fs.remove", pooled, [&scope](const json& a) -> json {
    fs_ops::remove(scope, string_arg(a, "path"), optional_bool_arg(a, "recursive", false));
    return nullptr;
  });
  add("fs.rename", pooled, [&scope](const json& a) -> json {
    fs_ops::rename(scope, string_arg(a, "from"), string_arg(a, "to"));
    return nullptr;
  });
  add("fs.exists", pooled, [&scope](const json& a) -> json {
    return fs_ops::exists(scope, string_arg(a, "path"));
  });
  add("fs.stat", pooled, [&scope](const json& a) -> json {
    auto s = fs_ops::stat(scope, string_arg(a, "path"));
    return {{"isFile", s.is_file}, {"isDirectory", s.is_directory}, {"size", s.size},
            {"mtime", s.mtime_ms ? json(*s.mtime_ms) : json(nullptr)}};
  });

  // Opener: only web, mail and phone links leave the application; only entries inside
  // the granted folders are shown in the file manager.
  add("opener.open_url", pooled, [&platform](const json& a) -> json {
    auto url = string_arg(a, "url");
    if (!is_openable_link(url)) throw CommandError("Only http, https, mailto and tel links can be opened: " + url);
    platform.open_url(url);
    return nullptr;
  });
  add("opener.reveal_item_in_dir", pooled, [&platform, &scope](const json& a) -> json {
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
    close_request_event(a);
    platform.hold_close_requests(true);
    return nullptr;
  });
  add("event.unlisten", here, [&platform](const json& a) -> json {
    close_request_event(a);
    platform.hold_close_requests(false);
    return nullptr;
  });
  for (const char* op : {"window.close", "window.destroy"})
    add(op, here, [&platform](const json&) -> json {
      platform.close_window();
      return nullptr;
    });

  add("app.name", here, [](const json&) -> json { return std::string(config::kProductName); });
  add("app.version", here, [](const json&) -> json { return std::string(config::kVersion); });
  add("app.identifier", here, [](const json&) -> json { return std::string(config::kIdentifier); });
}

void Dispatcher::add(std::string name, Runs runs, Handler handler) {
  routes_.emplace(std::move(name), Route{runs, std::move(handler)});
}

void Dispatcher::dispatch(std::string_view cmd, const json& args, Respond respond) {
  auto it = routes_.find(cmd);
  if (it == routes_.end()) return respond(Outcome::failure("unknown command: " + std::string(cmd)));
  if (!args.is_object() && !args.is_null())
    return respond(Outcome::failure("invalid arguments for " + std::string(cmd) + ": expected an object"));
  const Route& route = it->second;
  if (route.runs == Runs::inline_) return respond(run(route.handler, args));
  pool_.post([handler = route.handler, args, respond = std::move(respond)] { respond(run(handler, args)); });
}

}  // namespace mirel
