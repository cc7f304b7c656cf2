/*
 * Builds and drives the desktop window: a GTK top-level holding a WebKit view whose user content
 * manager carries the injected bridge script and the handlers for page calls and drag requests.
 * Static C callbacks receive GTK, WebKit and GIO signals with the window as user data and forward
 * them to its handle_* methods on the main thread. Page calls go to the BridgeTransport, and its
 * completion answers the page through the reply held since the message arrived. Window methods
 * called from workers go through while_open or run_on_main, so GTK is touched only on the main
 * thread and a closed window yields the fallback. One process-wide GApplication lets a second
 * start present the window and carries notification actions back.
 */
#include "shell/gtk_webkit_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <stdexcept>

#include "core/json.h"
#include "core/log.h"
#include "platform/paths.h"
#include "shell/gtk_webkit_main_thread.h"
#include "shell/navigation_rule.h"
#include "shell/page_scripts.h"

namespace quillmoor::shell::gtk {

namespace {

// Long enough for any page that is alive; a hung page must not hold a worker forever.
constexpr auto kScriptTimeout = std::chrono::seconds(60);

GtkWebkitWindow* self_of(gpointer data) { return static_cast<GtkWebkitWindow*>(data); }

gboolean on_call_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  // A message that cannot be serialized gives null, which becomes the text null, so the transport
  // always receives parseable JSON.
  char* text = jsc_value_to_json(message, 0);
  std::string message_json = text != nullptr ? text : "null";
  g_free(text);
  // The reply and the JS context each get an extra reference here; the completion in handle_call
  // drops both after answering, so they outlive this signal.
  self_of(data)->handle_call(message_json, webkit_script_message_reply_ref(reply),
                             g_object_ref(jsc_value_get_context(message)));
  // TRUE tells WebKit the reply will be given later, so it does not answer the page itself.
  return TRUE;
}

void on_drag_message(WebKitUserContentManager*, JSCValue*, gpointer data) {
  self_of(data)->handle_drag_request();
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  // Only single primary presses are recorded; double-click events and other buttons leave the last
  // press as it was. Root coordinates are kept because move and resize drags take screen
  // positions.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    self_of(data)->handle_press(PointerPress{true, event->button, static_cast<int>(event->x_root),
                                             static_cast<int>(event->y_root), event->time});
  }
  // FALSE lets the event go on to WebKit, so the page still sees the click.
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  // Clearing the press here is what makes a drag request that arrives after the button is up get
  // refused.
  if (event->button == GDK_BUTTON_PRIMARY) self_of(data)->handle_release();
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only the finished event counts, so the page-loaded handler runs once per load rather than at
  // start, redirect and commit too.
  if (event == WEBKIT_LOAD_FINISHED) self_of(data)->handle_load_finished();
}

void on_destroy(GtkWidget*, gpointer data) { self_of(data)->handle_destroyed(); }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // TRUE stops WebKit's default handling; FALSE, as for response decisions, leaves the decision to
  // WebKit.
  return self_of(data)->handle_policy(decision, type) ? TRUE : FALSE;
}

// The application on the session bus: unique when this window is the first of the
// session, so that a second start can ask it to come to the front; otherwise one
// that only sends notifications. Made once, on the main thread; null when there is
// no session bus to register on.
GApplication* desktop_app() {
  // The static local is initialised once, on the first call, and the result, null included, is
  // kept for the life of the process.
  static GApplication* app = [] {
    // Unique flags are tried first; when another instance already owns the name, registration
    // makes this one remote, so it is dropped and a non-unique one is tried.
    for (GApplicationFlags flags : {G_APPLICATION_FLAGS_NONE, G_APPLICATION_NON_UNIQUE}) {
      GApplication* made = g_application_new(platform::APP_ID, flags);
      GError* error = nullptr;
      // Registration alone is not enough: without a session bus there is no connection, and a
      // remote instance would forward activations away from this window.
      const bool ours = g_application_register(made, nullptr, &error) &&
                        g_application_get_dbus_connection(made) != nullptr &&
                        !g_application_get_is_remote(made);
      if (error != nullptr) g_error_free(error);
      if (ours) return made;
      g_object_unref(made);
    }
    // Both attempts failed: callers see null, so notifications return false and run installs no
    // activation handler.
    return static_cast<GApplication*>(nullptr);
  }();
  return app;
}

void on_activate(GApplication*, gpointer data) { self_of(data)->come_forward(); }

// A button or a click of a task's reminder: "complete:<id>", "snooze:<id>", "open:<id>".
void on_reminder_action(GSimpleAction*, GVariant* parameter, gpointer data) {
  // The action was created with a string parameter type, so the parameter is always a string here.
  self_of(data)->reminder_action(g_variant_get_string(parameter, nullptr));
}

constexpr const char* kReminderAction = "reminder";

// Edge names the page sends; a name not in the map makes begin_resize_drag return false.
const std::map<std::string, GdkWindowEdge, std::less<>>& resize_edges() {
  static const std::map<std::string, GdkWindowEdge, std::less<>> edges = {
      {"left", GDK_WINDOW_EDGE_WEST},
      {"right", GDK_WINDOW_EDGE_EAST},
      {"top", GDK_WINDOW_EDGE_NORTH},
      {"top-left", GDK_WINDOW_EDGE_NORTH_WEST},
      {"top-right", GDK_WINDOW_EDGE_NORTH_EAST},
      {"bottom", GDK_WINDOW_EDGE_SOUTH},
      {"bottom-left", GDK_WINDOW_EDGE_SOUTH_WEST},
      {"bottom-right", GDK_WINDOW_EDGE_SOUTH_EAST}};
  return edges;
}

// Private mode keeps nothing on disk; otherwise site data lives under storage_path and the cache
// in its cache subdirectory.
WebKitWebContext* make_web_context(const WebviewStartOptions& start) {
  WebKitWebsiteDataManager* data = nullptr;
  if (start.private_mode) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string base = start.storage_path.string();
    std::string cache = (start.storage_path / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // Cookies persist in an SQLite file only outside private mode.
  if (!start.private_mode) {
    std::string cookies = (start.storage_path / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // The context holds the data manager, so this function's reference is dropped.
  g_object_unref(data);
  return context;
}

}  // namespace

GtkWebkitWindow::GtkWebkitWindow(const WindowOptions& window, const WebviewStartOptions& start,
                                 BridgeTransport transport,
                                 const std::vector<std::string>& call_names)
    : options_(window), transport_(std::move(transport)) {
  // The constructor must run on the main thread: recording it here lets later run_on_main calls
  // from workers be posted instead of run directly.
  mark_main_thread();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The detailed signal name carries the handler name, and the handler is connected before it is
  // registered so no message arrives unheard.
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kCallHandler).c_str(),
                   G_CALLBACK(on_call_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kCallHandler,
                                                                         nullptr);
  // The drag handler exists only with easy_drag, and the bridge script receives the same flag.
  if (window.easy_drag) {
    g_signal_connect(content, (std::string("script-message-received::") + kDragHandler).c_str(),
                     G_CALLBACK(on_drag_message), this);
    webkit_user_content_manager_register_script_message_handler(content, kDragHandler);
  }
  std::string source = webkit_bridge_script(call_names, window.easy_drag);
  // Injected at document start in the top frame only, so the bridge exists before any page script
  // runs.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, start.debug);
  // The page is built as classic scripts, so a page opened from a file needs no
  // reach into other local files.
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);

  WebKitWebContext* context = make_web_context(start);
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  // The view holds its own references to the context, content manager and settings, so the local
  // ones are dropped.
  g_object_unref(context);
  g_object_unref(content);
  g_object_unref(settings);

  GdkRGBA background;
  // A colour string that does not parse leaves WebKit's default background.
  if (gdk_rgba_parse(&background, window.background.c_str())) {
    webkit_web_view_set_background_color(view_, &background);
  }
  // Without these event masks the view would not emit the press and release signals the drags
  // depend on.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* top = GTK_WINDOW(window_);
  gtk_window_set_title(top, window.title.c_str());
  gtk_window_set_default_size(top, window.width, window.height);
  GdkGeometry hints{};
  hints.min_width = window.min_width;
  hints.min_height = window.min_height;
  // Only the minimum size is hinted; the default size is a starting size, not a limit.
  gtk_window_set_geometry_hints(top, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(top, window.resizable);
  gtk_window_set_decorated(top, !window.frameless);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The destroy signal runs handle_destroyed, which marks the window closed and ends the main
  // loop.
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

GtkWebkitWindow::~GtkWebkitWindow() {
  // After handle_destroyed window_ is null and open_ false, so the widget is never destroyed
  // twice.
  if (open_ && window_ != nullptr) gtk_widget_destroy(window_);
  // The application outlives the window, so a handler still connected would call into a freed
  // object.
  if (activate_handler_ != 0) g_signal_handler_disconnect(desktop_app(), activate_handler_);
}

void GtkWebkitWindow::come_forward() {
  if (!open_ || window_ == nullptr) return;
  gtk_window_present(GTK_WINDOW(window_));
  core::log_event("Window brought to the front by a second start");
}

void GtkWebkitWindow::on_page_loaded(std::function<void()> handler) {
  page_loaded_ = std::move(handler);
}

void GtkWebkitWindow::run() {
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // g_filename_to_uri needs an absolute path; a relative one gives null and the window shows
  // about:blank.
  char* uri = g_filename_to_uri(options_.page.c_str(), nullptr, nullptr);
  page_uri_ = uri != nullptr ? uri : "about:blank";
  g_free(uri);
  // A second start of the program brings this window to the front.
  if (GApplication* app = desktop_app()) {
    // A nonzero activate_handler_ marks both this handler and the reminder action as installed;
    // handle_destroyed relies on that to remove both.
    activate_handler_ = g_signal_connect(app, "activate", G_CALLBACK(on_activate), this);
    // What a task's reminder offers comes back here, through the application.
    GSimpleAction* reminder = g_simple_action_new(kReminderAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(reminder, "activate", G_CALLBACK(on_reminder_action), this);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(reminder));
    g_object_unref(reminder);
  }
  // page_uri_ is set before the load so handle_policy can compare the very first navigation
  // against it.
  webkit_web_view_load_uri(view_, page_uri_.c_str());
  // Blocks until handle_destroyed calls gtk_main_quit.
  gtk_main();
}

bool GtkWebkitWindow::developer_extras() const {
  return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_));
}

GtkWindow* GtkWebkitWindow::gtk_window() const { return GTK_WINDOW(window_); }

void GtkWebkitWindow::handle_call(const std::string& message_json, void* reply, void* context) {
  // The completion releases the reply and context references taken in on_call_message, after
  // answering with either the result or an error message.
  transport_.submit(message_json, [reply, context](const CallOutcome& outcome) {
    auto* answer = static_cast<WebKitScriptMessageReply*>(reply);
    auto* js = static_cast<JSCContext*>(context);
    JSCValue* value =
        outcome.ok ? jsc_value_new_from_json(js, outcome.result_json.c_str()) : nullptr;
    if (value != nullptr) {
      webkit_script_message_reply_return_value(answer, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(
          answer, outcome.ok ? "桥接结果无法交给页面" : outcome.error.c_str());
    }
    webkit_script_message_reply_unref(answer);
    g_object_unref(js);
  });
}

void GtkWebkitWindow::handle_press(const PointerPress& press) { press_ = press; }

void GtkWebkitWindow::handle_release() { press_.down = false; }

void GtkWebkitWindow::handle_drag_request() {
  // The page reports the press after the button may already be up; a drag
  // started then would stick to the mouse.
  if (!open_ || !press_.down) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_.button), press_.x_root,
                             press_.y_root, press_.time);
  // Clearing the press means one press starts at most one drag.
  press_.down = false;
}

void GtkWebkitWindow::handle_load_finished() {
  if (page_loaded_) page_loaded_();
}

void GtkWebkitWindow::handle_destroyed() {
  // Clearing open_ first makes while_open calls still queued return their fallback instead of
  // touching destroyed widgets.
  open_ = false;
  window_ = nullptr;
  view_ = nullptr;
  // Disconnecting and removing the action stops a second start or a notification click from
  // reaching this window.
  if (activate_handler_ != 0) {
    g_signal_handler_disconnect(desktop_app(), activate_handler_);
    g_action_map_remove_action(G_ACTION_MAP(desktop_app()), kReminderAction);
    activate_handler_ = 0;
  }
  // gtk_main_quit is called only while a loop is running.
  if (gtk_main_level() > 0) gtk_main_quit();
}

std::string GtkWebkitWindow::evaluate_script(const std::string& script) {
  // Shared ownership keeps the promise alive when a worker gives up after the timeout and the page
  // answers later.
  struct Pending {
    std::promise<std::string> result;
  };
  auto pending = std::make_shared<Pending>();
  std::future<std::string> result = pending->result.get_future();
  bool started = while_open(
      [&] {
        // The heap copy of the shared pointer is the callback's user data; the callback takes
        // ownership of it and frees it.
        auto* keep = new std::shared_ptr<Pending>(pending);
        webkit_web_view_evaluate_javascript(
            view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* async, gpointer data) {
              std::unique_ptr<std::shared_ptr<Pending>> held(
                  static_cast<std::shared_ptr<Pending>*>(data));
              GError* error = nullptr;
              JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                           async, &error);
              if (value == nullptr) {
                std::string message = error != nullptr ? error->message : "script failed";
                g_clear_error(&error);
                (*held)->result.set_exception(std::make_exception_ptr(std::runtime_error(message)));
                return;
              }
              // An undefined result is reported as the text null, the same as a value that has no
              // JSON form.
              char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
              (*held)->result.set_value(json != nullptr ? json : "null");
              g_free(json);
              g_object_unref(value);
            },
            keep);
        return true;
      },
      false);
  if (!started) throw std::runtime_error("the window is closed");
  // Blocking here would stall the very loop that delivers the answer, so the loop is iterated
  // until the future is ready.
  if (on_main_thread()) {
    // Only reached when the main thread itself asks: let the loop deliver the answer.
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, TRUE);
    }
  } else if (result.wait_for(kScriptTimeout) != std::future_status::ready) {
    throw std::runtime_error("the page did not answer the script");
  }
  return result.get();
}

void GtkWebkitWindow::resize(int width, int height) {
  while_open(
      [&] {
        gtk_window_resize(GTK_WINDOW(window_), width, height);
        return true;
      },
      false);
}

void GtkWebkitWindow::move(int x, int y) {
  while_open(
      [&] {
        gtk_window_move(GTK_WINDOW(window_), x, y);
        return true;
      },
      false);
}

void GtkWebkitWindow::minimize() {
  while_open(
      [&] {
        gtk_window_iconify(GTK_WINDOW(window_));
        return true;
      },
      false);
}

void GtkWebkitWindow::maximize() {
  while_open(
      [&] {
        gtk_window_maximize(GTK_WINDOW(window_));
        return true;
      },
      false);
}

void GtkWebkitWindow::restore() {
  while_open(
      [&] {
        gtk_window_unmaximize(GTK_WINDOW(window_));
        gtk_window_deiconify(GTK_WINDOW(window_));
        return true;
      },
      false);
}

bool GtkWebkitWindow::is_maximized() {
  return while_open([&] { return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_))); },
                    false);
}

void GtkWebkitWindow::destroy() {
  // Posted, not awaited: the caller is answered while the loop winds down.
  post_to_main([this] {
    // open_ is checked when the task runs, so destroy on an already closed window does nothing.
    if (open_) gtk_widget_destroy(window_);
  });
}

void GtkWebkitWindow::set_on_top(bool on_top) {
  while_open(
      [&] {
        gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
        return true;
      },
      false);
}

bool GtkWebkitWindow::begin_resize_drag(const std::string& edge) {
  auto found = resize_edges().find(edge);
  // An unknown edge is refused without a round trip to the main thread.
  if (found == resize_edges().end()) return false;
  return while_open(
      [&] {
        // As with move drags, a resize needs a press that is still down and consumes it.
        if (!press_.down) return false;
        gtk_window_begin_resize_drag(GTK_WINDOW(window_), found->second,
                                     static_cast<gint>(press_.button), press_.x_root, press_.y_root,
                                     press_.time);
        press_.down = false;
        return true;
      },
      false);
}

std::int64_t GtkWebkitWindow::native_handle() {
  return while_open(
      [&]() -> std::int64_t {
        GdkWindow* native = gtk_widget_get_window(gtk_widget_get_toplevel(window_));
        // A window that is not realized has no GDK window and reports 0.
        if (native == nullptr) return 0;
#ifdef GDK_WINDOWING_X11
        // On X11 the handle is the XID; elsewhere it is the GDK window pointer value.
        if (GDK_IS_X11_WINDOW(native))
          return static_cast<std::int64_t>(gdk_x11_window_get_xid(native));
#endif
        // Other backends have no window id; the GDK window stands for it.
        return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(native));
      },
      std::int64_t{0});
}

bool GtkWebkitWindow::handle_policy(WebKitPolicyDecision* decision, int type) {
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // Response and other decision types are left to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window) return false;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target != nullptr ? target : "";
  switch (decide_navigation(uri, page_uri_, new_window)) {
    case Navigation::load:
      webkit_policy_decision_use(decision);
      return true;
    case Navigation::open_outside: {
      GError* error = nullptr;
      // Failure to launch is only logged; the view ignores the navigation either way, so the page
      // stays.
      if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        core::log_event(std::string("Link could not be opened: ") +
                        (error != nullptr ? error->message : "no handler"));
        if (error != nullptr) g_error_free(error);
      }
      webkit_policy_decision_ignore(decision);
      return true;
    }
    case Navigation::refuse:
      webkit_policy_decision_ignore(decision);
      return true;
  }
  // Reached only for a Navigation value outside the listed cases.
  return false;
}

bool GtkWebkitWindow::open_with_default_app(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // The path is converted before posting, so a relative path returns false without involving the
  // main thread.
  if (uri == nullptr) return false;
  std::string target = uri;
  g_free(uri);
  // The worker waits for the launch; its error is discarded and only success or failure comes
  // back.
  return run_on_main([&] {
    return static_cast<bool>(g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr));
  });
}

GNotification* GtkWebkitWindow::new_notification(const std::string& title,
                                                 const std::string& body) const {
  GNotification* notice = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(notice, body.c_str());
  std::error_code ignored;
  // The icon is added only when it is set and exists; an error while checking counts as missing.
  if (!options_.icon.empty() && std::filesystem::exists(options_.icon, ignored)) {
    GFile* file = g_file_new_for_path(options_.icon.c_str());
    GIcon* icon = g_file_icon_new(file);
    g_notification_set_icon(notice, icon);
    g_object_unref(icon);
    g_object_unref(file);
  }
  return notice;
}

bool GtkWebkitWindow::send_notification(const std::string& title, const std::string& body) {
  return run_on_main([&] {
    GApplication* app = desktop_app();
    // Without a session bus there is no application, so nothing is sent and the caller gets false.
    if (app == nullptr) return false;
    GNotification* notice = new_notification(title, body);
    // No id: each notification stays until the desktop lets it go.
    g_application_send_notification(app, nullptr, notice);
    g_object_unref(notice);
    return true;
  });
}

bool GtkWebkitWindow::send_task_notification(const std::string& title, const std::string& body,
                                             const std::string& task_id) {
  return run_on_main([&] {
    GApplication* app = desktop_app();
    if (app == nullptr) return false;
    GNotification* notice = new_notification(title, body);
    // The app. prefix names the action added to the application in run. For task_id 42 the targets
    // are open:42, complete:42 and snooze:42, and the notification id is reminder-42.
    const std::string action = std::string("app.") + kReminderAction;
    g_notification_set_default_action_and_target(notice, action.c_str(), "s",
                                                 ("open:" + task_id).c_str());
    g_notification_add_button_with_target(notice, "完成", action.c_str(), "s",
                                          ("complete:" + task_id).c_str());
    g_notification_add_button_with_target(notice, "稍后提醒", action.c_str(), "s",
                                          ("snooze:" + task_id).c_str());
    // One per task: a later reminder of the same task replaces the earlier one.
    g_application_send_notification(app, ("reminder-" + task_id).c_str(), notice);
    g_object_unref(notice);
    return true;
  });
}

void GtkWebkitWindow::reminder_action(const std::string& target) {
  // The split is at the first colon, so snooze:a:b gives action snooze and id a:b. Once the window
  // is destroyed view_ is null and the action is dropped.
  const std::size_t colon = target.find(':');
  if (colon == std::string::npos || view_ == nullptr) return;
  come_forward();
  // The page acts on it as on its own banner's buttons.
  const std::string detail = core::to_json_compact(
      json::object{{"action", target.substr(0, colon)}, {"id", target.substr(colon + 1)}});
  const std::string script =
      "window.dispatchEvent(new CustomEvent('quillmoor-reminder', {detail: " + detail + "}));";
  // No callback is given: the script's result and any error are discarded.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quillmoor::shell::gtk
