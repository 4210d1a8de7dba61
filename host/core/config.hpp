#pragma once
// Build-time configuration of the host. Nothing here is read at run time.
#include <array>
#include <string_view>

#include "core/version.hpp"  // kVersion, generated from package.json

namespace mirel::config {

inline constexpr std::string_view kProductName = "Mirel";
inline constexpr std::string_view kIdentifier = "com.mirel.app";
inline constexpr std::string_view kDescription =
    "An ultra-lightweight Markdown editor with intelligent to-do tracking";

inline constexpr std::string_view kMainWindowLabel = "main";
// The window a cloud sign-in opens from the main window.
inline constexpr std::string_view kSignInWindowLabel = "sign-in";
inline constexpr std::string_view kEntryPage = "index.html";
inline constexpr std::string_view kWindowTitle = "Mirel";
inline constexpr int kInitialWidth = 1280;
inline constexpr int kInitialHeight = 800;
inline constexpr int kMinWidth = 800;
inline constexpr int kMinHeight = 600;

inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

// The interface is served from mirel://localhost/. Where the same origin has to be
// expressed over http (platforms whose web view cannot serve a custom scheme),
// it is http(s)://mirel.localhost.
inline constexpr std::string_view kScheme = "mirel";
inline constexpr std::string_view kSchemeHost = "localhost";
inline constexpr std::string_view kLocalHttpHost = "mirel.localhost";

// Name of the script message handler the page posts to.
inline constexpr std::string_view kBridgeHandler = "mirel";

// Updater settings, consumed by the update operations.
inline constexpr std::string_view kUpdateEndpoint = "https://mirel.app/desktop/latest.json";
inline constexpr std::string_view kFolderChooserTitle = "Open Folder";
inline constexpr std::string_view kRecordFileName = "granted-folders.json";

}  // namespace mirel::config
