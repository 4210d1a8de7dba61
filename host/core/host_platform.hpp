#pragma once
// The seam between the portable core and a windowing platform (GTK today, a macOS
// WKWebView layer beside it later). Blocking calls are made from pool threads; an
// implementation hops to its UI thread and waits there for the user.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"

namespace mirel {

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;

  // The native folder chooser; nullopt when the user cancels. Returns the path's bytes.
  virtual std::optional<std::string> choose_folder(std::string_view title) = 0;
  // A native yes/no dialog.
  virtual bool confirm(const std::string& message) = 0;
  virtual void open_url(const std::string& url) = 0;
  virtual void reveal_item(const std::filesystem::path& path) = 0;
  // While held, closing the window asks the page first (see the desktop layer).
  virtual void hold_close_requests(bool hold) = 0;
  virtual void close_window() = 0;
};

// Without a window: everything that needs one fails with a clear text.
class WindowlessPlatform : public HostPlatform {
 public:
  std::optional<std::string> choose_folder(std::string_view) override { throw unavailable("pick_folder"); }
  bool confirm(const std::string&) override { throw unavailable("dialog.confirm"); }
  void open_url(const std::string&) override { throw unavailable("opener.open_url"); }
  void reveal_item(const std::filesystem::path&) override { throw unavailable("opener.reveal_item_in_dir"); }
  void hold_close_requests(bool) override { throw unavailable("event.listen"); }
  void close_window() override { throw unavailable("window.close"); }

 protected:
  static CommandError unavailable(const std::string& what) {
    return CommandError(what + " needs the desktop window");
  }
};

}  // namespace mirel
