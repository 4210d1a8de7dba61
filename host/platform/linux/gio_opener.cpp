/*
 * Opens links and shows files in the desktop's file manager through GIO, turning every failure it
 * reports into a CommandError. open_url hands the URL to the default handler. reveal_item first
 * asks the file manager on the session bus to select the item, and only when that call fails does
 * it open the item's parent folder.
 */
#include <gio/gio.h>

#include "core/command_error.hpp"
#include "platform/opener.hpp"

namespace mirel::system_opener {

namespace {

// The message is built before g_clear_error frees the GError, so the text survives; a null error
// yields "unknown error".
[[noreturn]] void fail(const std::string& what, GError* error) {
  std::string text = what + ": " + (error ? error->message : "unknown error");
  g_clear_error(&error);
  throw CommandError(text);
}

}  // namespace

void open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) fail("could not open " + url, error);
}

void reveal_item(const std::filesystem::path& path) {
  // The freedesktop file-manager interface selects the item; without it, open its folder.
  GError* error = nullptr;
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  // A missing bus or a failed call is not reported; either one skips straight to the folder
  // fallback.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const char* uris[] = {uri, nullptr};
    // The call waits at most 5000 ms, and its error is discarded because the fallback still
    // follows.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      g_free(uri);
      return;
    }
  }
  // The item's own URI is freed on this path too, before the parent folder's URI replaces it.
  g_free(uri);
  GFile* parent = g_file_new_for_path(path.parent_path().c_str());
  char* parent_uri = g_file_get_uri(parent);
  g_object_unref(parent);
  bool ok = g_app_info_launch_default_for_uri(parent_uri, nullptr, &error);
  g_free(parent_uri);
  if (!ok) fail("could not show " + path.string(), error);
}

}  // namespace mirel::system_opener
