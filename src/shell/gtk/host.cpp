#include "shell/gtk/host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "shell/assets/asset_server.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/core/reload_backoff.hpp"
#include "shell/core/report.hpp"
#include "shell/core/router.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/rendering/gpu_probe.hpp"
#include "tavrel_package.hpp"

namespace tavrel::shell {

struct HostWindow {
  GtkHost* host = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  std::string bridge_key;  // only this view's top-level app page knows it
  std::string start_url;
  // Its web process is its own: how its ends are answered.
  ReloadBackoff backoff;
  unsigned reload_source = 0;  // a reload is waiting while set
};

namespace {

constexpr const char* kBridgeHandler = "tavrel";

// Installed at document start in top frames of the app's own pages only. The
// key in its closure is what tells the host that a call comes from here: the
// message handler itself is visible to every frame of the view.
constexpr std::string_view kBridgeScript = R"JS((function (key) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tavrel;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  Object.defineProperty(window, '__TAVREL_INTERNALS__', {
    value: Object.freeze({
      invoke: function (cmd, args) {
        return post({ cmd: String(cmd), args: args === undefined ? {} : args, key: key });
      }
    }),
    enumerable: false, configurable: false, writable: false
  });
})()JS";

std::string bridge_script(const std::string& key) {
  // The key is hex: nothing in it needs quoting.
  return std::string(kBridgeScript) + "'" + key + "');";
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_app_page(const char* uri) { return uri && is_app_origin(uri); }

std::string absolute_url(const std::string& url) {
  if (starts_with(url, std::string(package::scheme) + ":")) return url;
  std::string_view rest(url);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return std::string(app_origin) + "/" + std::string(rest);
}

void answer_not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view body = "Not Found";
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body.size());
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/plain");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  if (!is_app_page(webkit_uri_scheme_request_get_uri(request))) {
    answer_not_found(request);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto found = serve_asset(host->context().assets, path ? path : "");
  if (!found) {
    report_err(std::string("asset not found: ") + (path ? path : ""));
    answer_not_found(request);
    return;
  }
  // The decompressed copy lives until the web view has read the response.
  auto body = std::make_unique<std::string>(std::move(found->body));
  const gsize size = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body.get());
  body.release();
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, found->mime_type.c_str());
  // Without headers of its own the page's fetch sees no Content-Type at all.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", found->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* host = static_cast<const GtkHost*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && decide_page_download(view, action, decision))
    return TRUE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // New windows come only from the web-view service; frames and pages stay on the app origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_page(uri) || host->extra_navigation_allowed(uri ? uri : ""))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A web link the operator clicked opens in the default browser instead.
  const std::string_view target(uri ? uri : "");
  const bool web = starts_with(target, "http://") || starts_with(target, "https://");
  if (web && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action)) {
    if (auto r = host->inputs().open_externally(std::string(target)); !r) report_err(r.error().message);
  }
  return TRUE;
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  Result<Json> result;
};

gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  if (pending->result.ok()) {
    const std::string text = encode_answer(pending->result.value());
    JSCValue* value = jsc_value_new_from_json(pending->js, text.c_str());
    if (value) {
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(pending->reply, "answer is not valid JSON");
    }
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, pending->result.error().message.c_str());
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  return G_SOURCE_REMOVE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* win = static_cast<HostWindow*>(data);
  Result<BridgeRequest> request = make_error("invalid bridge request");
  {
    gchar* text = jsc_value_to_json(message, 0);
    request = read_bridge_request(Json::parse(text ? text : "null", nullptr, false), win->bridge_key);
    g_free(text);
  }
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, request.error().message.c_str());
    return TRUE;
  }
  const std::string& cmd = request.value().cmd;
  const Json& args = request.value().args;
  const char* uri = webkit_web_view_get_uri(win->view);
  Caller caller{win->label, uri ? uri : ""};
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  win->host->router().route(cmd, args, caller, [reply, js](Result<Json> result) {
    auto pending = std::make_unique<PendingReply>(PendingReply{reply, js, std::move(result)});
    // Answers are handed to the page on the main thread, whoever produced them.
    g_main_context_invoke(nullptr, deliver_reply, pending.release());
  });
  return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* win = static_cast<HostWindow*>(data);
  const auto state = event->new_window_state;
  win->fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  win->maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  win->minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  win->focused = (state & GDK_WINDOW_STATE_FOCUSED) != 0;
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* win = static_cast<HostWindow*>(data);
  win->host->forget_window(win->label);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* win = static_cast<HostWindow*>(data);
  // Our own close of a view ends its process on purpose.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  win->host->web_process_ended(*win);
}

gboolean on_reload_due(gpointer data) {
  auto* win = static_cast<HostWindow*>(data);
  win->reload_source = 0;
  win->host->reload_window(*win);
  return G_SOURCE_REMOVE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebKitWebView*>(static_cast<GtkHost*>(data)->create_automation_view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(package::product_name).c_str());
  webkit_application_info_set_version(info, package::version_major, package::version_minor, package::version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// Where GL is rendered in software, accelerated compositing costs each web
// process some 80 MB and the animated screens several times the CPU; a real
// GPU keeps WebKit's default.
void apply_rendering_policy(WebKitSettings* settings) {
  static const bool software = software_gl();
  if (software) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

std::string seconds_text(std::chrono::milliseconds ms) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ms).count()) + " s";
}

}  // namespace

GtkHost::GtkHost(const ApplicationContext& context, const BridgeRouter& router, ShellOptions options,
                 BackendInputs inputs)
    : context_(context), router_(router), options_(options), inputs_(std::move(inputs)) {}

GtkHost::~GtkHost() {
  for (auto& [_, win] : windows_)
    if (win->reload_source) g_source_remove(win->reload_source);
  windows_.clear();
  if (settings_) g_object_unref(settings_);
  if (web_context_) g_object_unref(web_context_);
  if (data_manager_) g_object_unref(data_manager_);
}

Result<void> GtkHost::init() {
  data_manager_ = webkit_website_data_manager_new("base-data-directory", inputs_.data_dir.c_str(),
                                                  "base-cache-directory", inputs_.cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  if (!web_context_) return make_error("cannot create the web context");
  webkit_web_context_register_uri_scheme(web_context_, std::string(package::scheme).c_str(), on_scheme_request, this,
                                         nullptr);
  connect_downloads(web_context_, inputs_.download_folder);
  // One settings object for every view: the same rendering choices everywhere.
  settings_ = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings_, TRUE);
  webkit_settings_set_enable_developer_extras(settings_, FALSE);
  apply_rendering_policy(settings_);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

HostWindow* GtkHost::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<HostWindow*> GtkHost::open_window(const WindowConfig& config) {
  if (config.label.empty()) return make_error("a window needs a label");
  if (find(config.label)) return make_error("a window with the label " + config.label + " already exists");

  auto win = std::make_unique<HostWindow>();
  win->host = this;
  win->label = config.label;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler, nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::tavrel", G_CALLBACK(on_bridge_message), win.get());
  const std::string app_pages = std::string(app_origin) + "/*";
  const gchar* allow[] = {app_pages.c_str(), nullptr};
  win->bridge_key = make_bridge_key();
  const std::string bridge = bridge_script(win->bridge_key);
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The application's own scripts come after the bridge object they call.
  for (const std::string& source : inputs_.user_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, user_script);
    webkit_user_script_unref(user_script);
  }

  // Every window gets a web process of its own: a long task or a crash in the
  // operator's page never holds up an audience screen, and two audience
  // screens never wait for each other's frames (each result screen repaints
  // its whole window in software, at the same moment in every window). All
  // views share one context, so one local storage and its events.
  win->start_url = absolute_url(config.url);
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings_,
                                           "user-content-manager", ucm, "is-controlled-by-automation",
                                           options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  g_signal_connect(win->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win.get());

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win->window), config.title.c_str());
  // The service refuses sizes out of range; the clamp keeps the cast defined for any caller.
  gtk_window_set_default_size(GTK_WINDOW(win->window),
                              static_cast<int>(std::clamp(config.width, kMinWindowSide, kMaxWindowSide)),
                              static_cast<int>(std::clamp(config.height, kMinWindowSide, kMaxWindowSide)));
  gtk_window_set_resizable(GTK_WINDOW(win->window), config.resizable);
  const Icon& icon = context_.default_window_icon;
  if (icon.width > 0 && icon.rgba.size() == std::size_t(icon.width) * icon.height * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                 int(icon.height), int(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(win->window), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  g_signal_connect(win->window, "window-state-event", G_CALLBACK(on_window_state), win.get());
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_window_destroy), win.get());
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(win->window));

  webkit_web_view_load_uri(win->view, win->start_url.c_str());
  if (config.visible) gtk_widget_show_all(win->window);
  if (config.focus) gtk_window_present(GTK_WINDOW(win->window));

  HostWindow* raw = win.get();
  windows_.emplace(config.label, std::move(win));
  return raw;
}

Result<void> GtkHost::create_window(const WindowConfig& config) {
  auto r = open_window(config);
  if (!r) return r.error();
  return {};
}

void* GtkHost::create_automation_view() {
  if (HostWindow* main = context_.windows.empty() ? nullptr : find(context_.windows.front().label)) {
    return main->view;
  }
  if (context_.windows.empty()) return nullptr;
  auto r = open_window(context_.windows.front());
  return r ? r.value()->view : nullptr;
}

void GtkHost::forget_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The widget is already being destroyed; drop our record after GTK is done with it.
  auto owned = std::move(it->second);
  windows_.erase(it);
  if (owned->reload_source) g_source_remove(owned->reload_source);
  if (windows_.empty()) gtk_main_quit();
}

void GtkHost::web_process_ended(HostWindow& win) {
  if (win.reload_source) return;
  const auto wait = win.backoff.ended(ReloadBackoff::Clock::now());
  // Even without a wait the reload comes from the loop, not from inside the signal.
  const auto ms = static_cast<guint>(wait.count());
  win.reload_source = ms == 0 ? g_idle_add(on_reload_due, &win) : g_timeout_add(ms, on_reload_due, &win);
  if (ms != 0) {
    report_err("the web process of " + win.label + " ended " + std::to_string(win.backoff.streak()) +
               " times in a row; reloading in " + seconds_text(wait));
  }
}

void GtkHost::reload_window(HostWindow& win) {
  const char* uri = webkit_web_view_get_uri(win.view);
  if (uri && *uri) {
    webkit_web_view_reload(win.view);
  } else {
    webkit_web_view_load_uri(win.view, win.start_url.c_str());
  }
  win.backoff.reloaded(ReloadBackoff::Clock::now());
  report_err("the web process of " + win.label + " ended; reloading");
}

bool GtkHost::extra_navigation_allowed(std::string_view uri) const {
  const std::string& prefix = options_.extra_navigation;
  return options_.automation && !prefix.empty() && starts_with(uri, prefix);
}

std::vector<std::string> GtkHost::window_labels() const {
  std::vector<std::string> labels;
  for (auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

Result<void> GtkHost::set_fullscreen(const std::string& label, bool on) {
  HostWindow* win = find(label);
  if (!win) return make_error("window not found: " + label);
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(win->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(win->window));
  }
  return {};
}

Result<bool> GtkHost::is_fullscreen(const std::string& label) const {
  HostWindow* win = find(label);
  if (!win) return make_error("window not found: " + label);
  return win->fullscreen;
}

Result<void> GtkHost::destroy(const std::string& label) {
  HostWindow* win = find(label);
  if (!win) return make_error("window not found: " + label);
  gtk_widget_destroy(win->window);
  return {};
}

Result<std::string> GtkHost::title(const std::string& label) const {
  HostWindow* win = find(label);
  if (!win) return make_error("window not found: " + label);
  const char* t = gtk_window_get_title(GTK_WINDOW(win->window));
  return std::string(t ? t : "");
}

Result<WindowState> GtkHost::state(const std::string& label) const {
  HostWindow* win = find(label);
  if (!win) return make_error("window not found: " + label);
  GtkWindow* w = GTK_WINDOW(win->window);
  WindowState st;
  const int scale = gtk_widget_get_scale_factor(win->window);
  st.scale_factor = scale;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_get_position(w, &x, &y);
  st.inner_width = width * scale;
  st.inner_height = height * scale;
  st.inner_x = x * scale;
  st.inner_y = y * scale;
  st.outer_width = st.inner_width;
  st.outer_height = st.inner_height;
  st.outer_x = st.inner_x;
  st.outer_y = st.inner_y;
  if (GdkWindow* gdk = gtk_widget_get_window(win->window)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    st.outer_width = frame.width * scale;
    st.outer_height = frame.height * scale;
    st.outer_x = frame.x * scale;
    st.outer_y = frame.y * scale;
  }
  st.visible = gtk_widget_get_visible(win->window);
  st.focused = gtk_window_is_active(w);
  st.maximized = win->maximized;
  st.minimized = win->minimized;
  st.decorated = gtk_window_get_decorated(w);
  st.resizable = gtk_window_get_resizable(w);
  st.closable = gtk_window_get_deletable(w);
  st.maximizable = st.resizable;
  st.minimizable = true;
  st.enabled = gtk_widget_get_sensitive(win->window);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  st.dark_theme = dark;
  return st;
}

}  // namespace tavrel::shell
