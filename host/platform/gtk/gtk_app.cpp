// The Linux desktop layer: a GTK 3 window holding a WebKitGTK web view that serves the
// embedded interface over mirel://localhost/, with the script bridge, the navigation
// guard, native dialogs and the close-request protocol; and the sign-in window a cloud
// sign-in opens beside it.
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "core/app_paths.hpp"
#include "core/config.hpp"
#include "core/content_policy.hpp"
#include "core/dispatcher.hpp"
#include "core/folder_commands.hpp"
#include "core/navigation_guard.hpp"
#include "core/request.hpp"
#include "platform/desktop.hpp"
#include "platform/opener.hpp"

namespace mirel {

namespace {

constexpr unsigned kPoolThreads = 4;
constexpr const char* kOwnOrigin = "mirel://localhost/";

// Runs `task` on the GTK thread at its next turn (never re-entrantly).
void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

template <class T>
using Finish = std::function<void(T)>;

// The page's own script that exposes the bridge. The token lets the host tell the
// application's page from any other frame that can see the message handler. A sign-in
// window shares the main view's scripts (WebKit gives a related view its content
// manager), and its return page is Mirel's own: the host withdraws the script while a
// sign-in window is open (see offer_bridge), and a window with an opener gets no bridge
// in any case.
std::string bridge_script(const std::string& token) {
  return "(() => {\n"
         "  if (window.opener !== null) return;\n"
         "  const handler = window.webkit.messageHandlers." + std::string(config::kBridgeHandler) + ";\n"
         "  const token = '" + token + "';\n"
         "  const invoke = (cmd, args) => handler.postMessage({ cmd, args: args ?? {}, token });\n"
         "  Object.defineProperty(window, '__mirelHost', { value: Object.freeze({ invoke }) });\n"
         "})();";
}

bool is_own_page(const char* uri) { return uri && g_str_has_prefix(uri, kOwnOrigin); }

class DesktopApp final : public HostPlatform {
 public:
  DesktopApp(const AppContext& context, GrantedFolders& registry, const DesktopOptions& options)
      : context_(context),
        folders_(registry, scope_, *this),
        pool_(std::make_unique<TaskPool>(kPoolThreads)),
        dispatcher_(folders_, scope_, *this, *pool_, options.updater),
        token_(random_token(32)),
        options_(options) {}

  void open();
  void shutdown();

  // HostPlatform: called on pool threads; the dialogs themselves live on the GTK thread.
  std::optional<std::string> choose_folder(std::string_view title) override;
  bool confirm(const std::string& message) override;
  void open_url(const std::string& url) override { system_opener::open_url(url); }
  void reveal_item(const std::filesystem::path& path) override { system_opener::reveal_item(path); }
  void hold_close_requests(bool hold) override { hold_close_ = hold; }
  void close_window() override {
    post_to_main([this] { destroy_window(); });
  }

 private:
  // Starts `begin` on the GTK thread and blocks the calling pool thread for its result.
  // Quitting answers every wait still open with `on_quit`.
  template <class T>
  T wait_on_main(std::function<void(Finish<T>)> begin, T on_quit);

  void show_message(const std::string& message, bool question, Finish<bool> done);
  void destroy_window();
  void serve(WebKitURISchemeRequest* request);
  gboolean on_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply);
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  gboolean on_delete_event();
  gboolean on_script_dialog(WebKitScriptDialog* dialog);
  GtkWidget* open_sign_in_window(WebKitNavigationAction* action);
  gboolean on_sign_in_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void show_sign_in_window();
  void offer_bridge(bool offered);

  const AppContext& context_;
  FsScope scope_;
  FolderCommands folders_;
  std::unique_ptr<TaskPool> pool_;
  Dispatcher dispatcher_;
  const std::string token_;
  const DesktopOptions options_;
  // The bridge script and the content manager the main view and a sign-in view share.
  WebKitUserContentManager* content_ = nullptr;
  WebKitUserScript* bridge_ = nullptr;
  bool bridge_offered_ = false;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // At most one sign-in window; it has no bridge and is closed with the main window.
  GtkWidget* sign_in_window_ = nullptr;
  WebKitWebView* sign_in_view_ = nullptr;
  std::atomic<bool> hold_close_{false};
  bool quitting_ = false;
  std::map<unsigned, std::function<void()>> open_waits_;  // GTK thread only
  unsigned next_wait_ = 0;
};

template <class T>
T DesktopApp::wait_on_main(std::function<void(Finish<T>)> begin, T on_quit) {
  auto promise = std::make_shared<std::promise<T>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto finish = [promise, done](T value) {
    if (!done->exchange(true)) promise->set_value(std::move(value));
  };
  auto result = promise->get_future();
  post_to_main([this, begin = std::move(begin), finish, on_quit] {
    if (quitting_) return finish(on_quit);
    const unsigned id = next_wait_++;
    open_waits_.emplace(id, [finish, on_quit] { finish(on_quit); });
    begin([this, id, finish](T value) {
      open_waits_.erase(id);
      finish(std::move(value));
    });
  });
  return result.get();
}

std::optional<std::string> DesktopApp::choose_folder(std::string_view title) {
  using Choice = std::optional<std::string>;
  return wait_on_main<Choice>(
      [this, title = std::string(title)](Finish<Choice> finish) {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            title.c_str(), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
        auto* on_response = new Finish<Choice>(std::move(finish));
        g_signal_connect_data(
            chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
              auto& done = *static_cast<Finish<Choice>*>(data);
              Choice chosen;
              if (response == GTK_RESPONSE_ACCEPT) {
                if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                  chosen = std::string(path);
                  g_free(path);
                }
              }
              done(std::move(chosen));
              g_object_unref(dialog);
            }),
            on_response, [](gpointer data, GClosure*) { delete static_cast<Finish<Choice>*>(data); },
            GConnectFlags(0));
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
      },
      std::nullopt);
}

bool DesktopApp::confirm(const std::string& message) {
  return wait_on_main<bool>([this, message](Finish<bool> finish) { show_message(message, true, finish); }, false);
}

void DesktopApp::show_message(const std::string& message, bool question, Finish<bool> done) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                             question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), config::kProductName.data());
  auto* on_response = new Finish<bool>(std::move(done));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        (*static_cast<Finish<bool>*>(data))(response == GTK_RESPONSE_OK);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      on_response, [](gpointer data, GClosure*) { delete static_cast<Finish<bool>*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void DesktopApp::destroy_window() {
  if (window_) gtk_widget_destroy(window_);
}

void DesktopApp::serve(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = context_.assets.lookup(path ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string body = std::move(asset->body);
  if (asset->mime_type == "text/html") {
    auto page = serve_page(body);
    body = std::move(page.html);
    soup_message_headers_append(headers, "Content-Security-Policy", page.policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
  }
  // Once any header is set WebKit ignores the response's own MIME type.
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");

  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean DesktopApp::on_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  char* text = jsc_value_to_json(value, 0);
  std::string message = text ? text : "";
  g_free(text);

  Request request;
  try {
    request = parse_request(message);
  } catch (const CommandError& e) {
    webkit_script_message_reply_return_error_message(reply, e.what());
    return TRUE;
  }
  if (request.token != token_ || !is_own_page(webkit_web_view_get_uri(view_))) {
    spdlog::warn("refused a bridge message that did not come from Mirel's own page");
    webkit_script_message_reply_return_error_message(reply, "the bridge serves only Mirel's own page");
    return TRUE;
  }

  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  const auto gtk_thread = std::this_thread::get_id();
  dispatcher_.dispatch(request.cmd, request.args, [reply, js, gtk_thread](Outcome outcome) {
    // Serialise on the worker; only the hand-over to JavaScriptCore needs the GTK thread.
    std::string payload = outcome.ok ? to_json_text(outcome.value) : std::move(outcome.error);
    auto answer = [reply, js, ok = outcome.ok, payload = std::move(payload)] {
      if (ok) {
        JSCValue* result = jsc_value_new_from_json(js, payload.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(reply, payload.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    // Quick commands answer on the spot; pooled ones hop back to the GTK thread.
    if (std::this_thread::get_id() == gtk_thread) answer();
    else post_to_main(std::move(answer));
  });
  return TRUE;
}

gboolean DesktopApp::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The only new window is a cloud sign-in's (see open_sign_in_window): links leave
  // through the system opener.
  const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                           ? !sign_in_view_ && sign_in_window_allowed(uri ? uri : "", options_.test_sign_in_origin)
                           : navigation_allowed(config::kMainWindowLabel, uri ? uri : "");
  if (!allowed) {
    spdlog::warn("blocked navigation to {}", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean DesktopApp::on_delete_event() {
  if (!hold_close_) return FALSE;  // close as usual
  // The page decides: a listener that calls preventDefault() keeps the window open
  // while it saves, and closes it itself afterwards.
  static constexpr const char* kAskPage =
      "window.dispatchEvent(new CustomEvent('mirel:close-requested', { cancelable: true }))";
  webkit_web_view_evaluate_javascript(
      view_, kAskPage, -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        bool let_close = !value || jsc_value_to_boolean(value);  // a failing page must not trap the user
        if (error) {
          spdlog::warn("the page could not be asked before closing: {}", error->message);
          g_error_free(error);
        }
        if (value) g_object_unref(value);
        if (let_close) static_cast<DesktopApp*>(self)->destroy_window();
      },
      this);
  return TRUE;
}

gboolean DesktopApp::on_script_dialog(WebKitScriptDialog* dialog) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  webkit_script_dialog_ref(dialog);
  show_message(webkit_script_dialog_get_message(dialog), type == WEBKIT_SCRIPT_DIALOG_CONFIRM,
               [dialog, type](bool yes) {
                 if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, yes);
                 webkit_script_dialog_close(dialog);
                 webkit_script_dialog_unref(dialog);
               });
  return TRUE;
}

GtkWidget* DesktopApp::open_sign_in_window(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  if (sign_in_view_ || !sign_in_window_allowed(address, options_.test_sign_in_origin)) {
    spdlog::warn("blocked navigation to {}", address);
    return nullptr;
  }
  // A provider's page can cut the window off from its opener (an opener policy does), so
  // the return page's own check cannot be relied on: while this window is open, no page
  // that starts loading gets the bridge. The main page keeps the one it has.
  offer_bridge(false);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Related to the main view: the same web process and storage, and a window.opener the
  // sign-in library answers through.
  // (It takes the main view's automation state with it.)
  sign_in_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view_, "settings", settings, nullptr));
  g_object_unref(settings);

  g_signal_connect(sign_in_view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
                     return static_cast<DesktopApp*>(self)->on_sign_in_policy(d, t);
                   }),
                   this);
  g_signal_connect(sign_in_view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer) -> GtkWidget* {
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     spdlog::warn("blocked navigation to {}", uri ? uri : "");
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(sign_in_view_, "ready-to-show", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<DesktopApp*>(self)->show_sign_in_window();
                   }),
                   this);
  // The sign-in library closes the window once it has its answer; so may the page.
  g_signal_connect(sign_in_view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* app = static_cast<DesktopApp*>(self);
                     if (app->sign_in_window_) gtk_widget_destroy(app->sign_in_window_);
                   }),
                   this);

  sign_in_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(sign_in_window_), config::kProductName.data());
  gtk_window_set_role(GTK_WINDOW(sign_in_window_), config::kSignInWindowLabel.data());
  gtk_window_set_transient_for(GTK_WINDOW(sign_in_window_), GTK_WINDOW(window_));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(sign_in_window_), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(sign_in_window_), 480, 640);
  gtk_container_add(GTK_CONTAINER(sign_in_window_), GTK_WIDGET(sign_in_view_));
  g_signal_connect(sign_in_view_, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                     auto* app = static_cast<DesktopApp*>(self);
                     const char* title = webkit_web_view_get_title(view);
                     if (app->sign_in_window_ && title && *title)
                       gtk_window_set_title(GTK_WINDOW(app->sign_in_window_), title);
                   }),
                   this);
  g_signal_connect(sign_in_window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<DesktopApp*>(self);
                     app->sign_in_window_ = nullptr;
                     app->sign_in_view_ = nullptr;
                     app->offer_bridge(true);
                   }),
                   this);
  return GTK_WIDGET(sign_in_view_);
}

void DesktopApp::offer_bridge(bool offered) {
  if (offered == bridge_offered_ || !content_ || !bridge_) return;
  if (offered) webkit_user_content_manager_add_script(content_, bridge_);
  else webkit_user_content_manager_remove_script(content_, bridge_);
  bridge_offered_ = offered;
}

void DesktopApp::show_sign_in_window() {
  if (!sign_in_window_) return;
  // The size the page asked for, within reason; the default otherwise.
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(sign_in_view_), &geometry);
  if (geometry.width >= 200 && geometry.height >= 200)
    gtk_window_resize(GTK_WINDOW(sign_in_window_), std::min(geometry.width, 1200), std::min(geometry.height, 1000));
  gtk_widget_show_all(sign_in_window_);
}

gboolean DesktopApp::on_sign_in_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      !navigation_allowed(config::kSignInWindowLabel, uri ? uri : "", options_.test_sign_in_origin)) {
    spdlog::warn("blocked navigation to {}", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The provider sends the answer back with an HTTP redirect to Mirel's own page, and
  // WebKit ends a redirect from http into the app's scheme on a blank page: load the
  // return page as a navigation of its own instead.
  if (webkit_navigation_action_is_redirect(action) && is_own_page(uri)) {
    webkit_policy_decision_ignore(decision);
    std::string address = uri;
    post_to_main([this, address] {
      if (sign_in_view_) webkit_web_view_load_uri(sign_in_view_, address.c_str());
    });
    return TRUE;
  }
  return FALSE;
}

void DesktopApp::open() {
  // An explicit data folder: without one WebKit keeps local storage and IndexedDB in memory.
  const auto data = (data_dir() / "webview").string(), cache = cache_dir().string();
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(storage);
  g_object_unref(storage);

  webkit_web_context_register_uri_scheme(
      web, config::kScheme.data(),
      +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<DesktopApp*>(self)->serve(request); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kScheme.data());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, config::kProductName.data());
                       webkit_application_info_set_version(info, 0, 4, 21);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                                          return static_cast<DesktopApp*>(self)->view_;
                                        }),
                                        self);
                     }),
                     this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, config::kBridgeHandler.data(),
                                                                         nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + std::string(config::kBridgeHandler)).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) { return static_cast<DesktopApp*>(self)->on_bridge_message(value, reply); }),
                   this);
  const std::string allow_pattern = std::string(kOwnOrigin) + "*";
  const char* allow[] = {allow_pattern.c_str(), nullptr};
  content_ = content;
  bridge_ = webkit_user_script_new(bridge_script(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  offer_bridge(true);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                       "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(web);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("MIREL_DEVTOOLS") != nullptr);
  // A notes editor draws text, not 3D scenes: without GPU compositing the web process
  // needs about 80 MB less and paints the first frame sooner.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
                     return static_cast<DesktopApp*>(self)->on_decide_policy(d, t);
                   }),
                   this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                     return static_cast<DesktopApp*>(self)->open_sign_in_window(action);
                   }),
                   this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<DesktopApp*>(self)->destroy_window();
                   }),
                   this);
  // A new page in the main window (a reload) needs the bridge, and the page that started a
  // sign-in is gone with its answer handler: close the sign-in window, which offers the
  // bridge again before the new page's scripts run.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* app = static_cast<DesktopApp*>(self);
                     if (event == WEBKIT_LOAD_STARTED && app->sign_in_window_) gtk_widget_destroy(app->sign_in_window_);
                   }),
                   this);
  g_signal_connect(view_, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
                     return static_cast<DesktopApp*>(self)->on_script_dialog(dialog);
                   }),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config::kWindowTitle.data());
  gtk_window_set_default_size(GTK_WINDOW(window_), config::kInitialWidth, config::kInitialHeight);
  gtk_widget_set_size_request(GTK_WIDGET(view_), config::kMinWidth, config::kMinHeight);
  gtk_window_set_role(GTK_WINDOW(window_), config::kMainWindowLabel.data());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     return static_cast<DesktopApp*>(self)->on_delete_event();
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<DesktopApp*>(self);
                     app->window_ = nullptr;
                     app->content_ = nullptr;  // going with the view: nothing to offer the bridge to
                     if (app->sign_in_window_) gtk_widget_destroy(app->sign_in_window_);
                     gtk_main_quit();
                   }),
                   this);

  webkit_web_view_load_uri(view_, kOwnOrigin);
  gtk_widget_show_all(window_);
}

void DesktopApp::shutdown() {
  quitting_ = true;
  if (bridge_) webkit_user_script_unref(std::exchange(bridge_, nullptr));
  for (auto& [id, release] : std::exchange(open_waits_, {})) release();
  pool_.reset();  // finishes what is running; every answer left has nobody to go to
}

}  // namespace

int run_desktop(int argc, char** argv, const AppContext& context, GrantedFolders& registry,
                const DesktopOptions& options) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("error: no display to open the window on (set DISPLAY, or use --ipc-stdio)\n", stderr);
    return 1;
  }
  g_set_application_name(config::kProductName.data());
  g_set_prgname(config::kIdentifier.data());
  DesktopApp app(context, registry, options);
  app.open();
  gtk_main();
  app.shutdown();
  return 0;
}

}  // namespace mirel
