/*
 * Implements WindowHost on GTK and WebKitGTK. init builds one website data manager, web context
 * and settings object shared by every view, and registers the app scheme and download handling on
 * the context; it has to succeed before a window opens. open_window gives each label a toplevel
 * with its own bridge content manager, navigation policy and state tracking, and keeps it in
 * windows_. The toplevel's destroy signal removes that record and ends the GTK loop when none is
 * left. An unexpected end of a view's web process schedules a reload through the window's backoff,
 * run later from the main loop.
 */
#include "shell/gtk/host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "shell/core/bridge_protocol.hpp"
#include "shell/core/report.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/host_window.hpp"
#include "shell/gtk/navigation.hpp"
#include "shell/gtk/window_state.hpp"
#include "shell/rendering/gpu_probe.hpp"
#include "tavrel_package.hpp"

namespace tavrel::shell {

// Members are destroyed in reverse order, so the settings and context go before the data manager
// they were built on.
struct GtkHost::Web {
  GObjectPtr<WebKitWebsiteDataManager> data_manager;
  GObjectPtr<WebKitWebContext> context;
  // One settings object for every view: the same rendering choices everywhere.
  GObjectPtr<WebKitSettings> settings;
};

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string absolute_url(const std::string& url) {
  // A URL already in the app's scheme is kept; anything else is taken as a path under app_origin,
  // so "index.html", "/index.html" and "//index.html" all become app_origin followed by
  // "/index.html".
  if (starts_with(url, std::string(package::scheme) + ":")) return url;
  std::string_view rest(url);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return std::string(app_origin) + "/" + std::string(rest);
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
  win->reload.release();  // this run is its last
  // With the source released first, web_process_ended can schedule a fresh reload if the reloaded
  // page's process ends again.
  win->host->reload_window(*win);
  return G_SOURCE_REMOVE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // The session gets the existing view of the first configured window or a newly opened one, and
  // null when no window is configured.
  return static_cast<WebKitWebView*>(static_cast<GtkHost*>(data)->create_automation_view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  // Tells the automation session the product name and version taken from the package.
  const GlibPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), std::string(package::product_name).c_str());
  webkit_application_info_set_version(info.get(), package::version_major, package::version_minor,
                                      package::version_patch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// Where GL is rendered in software, accelerated compositing costs each web
// process some 80 MB and the animated screens several times the CPU; a real
// GPU keeps WebKit's default.
void apply_rendering_policy(WebKitSettings* settings) {
  // Probed once per process, on the first call; every later settings object reuses the answer.
  static const bool software = software_gl();
  if (software) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void set_icon(GtkWidget* window, const Icon& icon) {
  // The buffer must hold exactly four bytes (RGBA) per pixel: a 16 by 16 icon needs 1024 bytes,
  // and any other size or a zero width leaves the window with no icon.
  if (icon.width == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4) return;
  // The pixels stay in the context, which outlives every window.
  const GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                              int(icon.width), int(icon.height), int(icon.width * 4),
                                                              nullptr, nullptr));
  // The window takes its own reference to the pixbuf, so ours can go at the end of this scope.
  gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
}

std::string seconds_text(std::chrono::milliseconds ms) {
  // Whole seconds, truncated: 1500 ms reads "1 s".
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ms).count()) + " s";
}

}  // namespace

GtkHost::GtkHost(const ApplicationContext& context, const BridgeRouter& router, ShellOptions options,
                 BackendInputs inputs)
    : context_(context), router_(router), options_(options), inputs_(std::move(inputs)) {}

GtkHost::~GtkHost() = default;

Result<void> GtkHost::init() {
  // Built aside and moved into web_ only at the end, so a failure leaves the host with no
  // half-made context.
  auto web = std::make_unique<Web>();
  web->data_manager.reset(webkit_website_data_manager_new("base-data-directory", inputs_.data_dir.c_str(),
                                                          "base-cache-directory", inputs_.cache_dir.c_str(), nullptr));
  web->context.reset(webkit_web_context_new_with_website_data_manager(web->data_manager.get()));
  if (!web->context) return make_error("cannot create the web context");
  WebKitWebContext* context = web->context.get();
  // The scheme and download handlers are on the context before any view exists, so the first load
  // of every view already sees them.
  register_app_scheme(context, context_.assets);
  connect_downloads(context, inputs_.download_folder);
  web->settings.reset(webkit_settings_new());
  webkit_settings_set_enable_javascript(web->settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(web->settings.get(), FALSE);
  apply_rendering_policy(web->settings.get());
  // Automation is allowed only when the options ask for it; the handler gets the host so it can
  // hand out a view.
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  web_ = std::move(web);
  return {};
}

HostWindow* GtkHost::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<HostWindow*> GtkHost::open_window(const WindowConfig& config) {
  // Labels key windows_, so an empty or repeated label is refused before any widget is made.
  if (config.label.empty()) return make_error("a window needs a label");
  if (find(config.label)) return make_error("a window with the label " + config.label + " already exists");

  auto win = std::make_unique<HostWindow>();
  win->host = this;
  win->label = config.label;
  // Made before the view because it also sets win->bridge_key, which the message handler checks;
  // the view holds the manager once built, and this reference goes when the function returns.
  const GObjectPtr<WebKitUserContentManager> ucm = make_bridge_content(*win, inputs_.user_scripts);

  // Every window gets a web process of its own: a long task or a crash in the
  // operator's page never holds up an audience screen, and two audience
  // screens never wait for each other's frames (each result screen repaints
  // its whole window in software, at the same moment in every window). All
  // views share one context, so one local storage and its events.
  win->start_url = absolute_url(config.url);
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_->context.get(), "settings",
                                           web_->settings.get(), "user-content-manager", ucm.get(),
                                           "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  connect_navigation_policy(win->view, *this);
  // The raw pointer stays valid after the move into windows_ below, since the HostWindow stays at
  // one heap address until forget_window erases it.
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win.get());

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win->window), config.title.c_str());
  // The service refuses sizes out of range; the clamp keeps the cast defined for any caller.
  gtk_window_set_default_size(GTK_WINDOW(win->window),
                              static_cast<int>(std::clamp(config.width, kMinWindowSide, kMaxWindowSide)),
                              static_cast<int>(std::clamp(config.height, kMinWindowSide, kMaxWindowSide)));
  gtk_window_set_resizable(GTK_WINDOW(win->window), config.resizable);
  set_icon(win->window, context_.default_window_icon);
  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  track_window_state(*win);
  // Destroying the toplevel, by the user or through destroy(), erases the record via
  // forget_window.
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_window_destroy), win.get());
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(win->window));

  // Loading starts before the window is shown, so a window opened hidden still loads its page.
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
  // Reuses the view of the first configured window when it is open; otherwise opens that window,
  // and returns null when no window is configured or opening fails.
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
  // The widget is already being destroyed; our record goes with its waiting reload.
  windows_.erase(it);
  // The erase frees the HostWindow, whose SourceId removes any waiting reload so on_reload_due
  // never runs on freed memory; when the last window goes the GTK main loop ends.
  if (windows_.empty()) gtk_main_quit();
}

void GtkHost::web_process_ended(HostWindow& win) {
  // A reload already waiting covers further ends, so the backoff counts one end per scheduled
  // reload.
  if (win.reload) return;
  const auto wait = win.backoff.ended(ReloadBackoff::Clock::now());
  // Even without a wait the reload comes from the loop, not from inside the signal.
  const auto ms = static_cast<guint>(wait.count());
  // A zero wait uses an idle source, otherwise a timeout in milliseconds; either way the id is
  // kept in win.reload so closing the window cancels it.
  win.reload.reset(ms == 0 ? g_idle_add(on_reload_due, &win) : g_timeout_add(ms, on_reload_due, &win));
  // Only a delayed reload is reported here; reload_window reports each reload itself.
  if (ms != 0) {
    report_err("the web process of " + win.label + " ended " + std::to_string(win.backoff.streak()) +
               " times in a row; reloading in " + seconds_text(wait));
  }
}

void GtkHost::reload_window(HostWindow& win) {
  const char* uri = webkit_web_view_get_uri(win.view);
  // A view with no URI yet has nothing to reload, so it loads its start URL again.
  if (uri && *uri) {
    webkit_web_view_reload(win.view);
  } else {
    webkit_web_view_load_uri(win.view, win.start_url.c_str());
  }
  // The reload time goes to the backoff, beside the end times that web_process_ended passes it.
  win.backoff.reloaded(ReloadBackoff::Clock::now());
  report_err("the web process of " + win.label + " ended; reloading");
}

bool GtkHost::extra_navigation_allowed(std::string_view uri) const {
  const std::string& prefix = options_.extra_navigation;
  // Needs automation and a non-empty prefix: an empty prefix would make starts_with accept every
  // address.
  return options_.automation && !prefix.empty() && starts_with(uri, prefix);
}

std::vector<std::string> GtkHost::window_labels() const {
  std::vector<std::string> labels;
  // In label order, since windows_ is a std::map.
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
  // Reads the flag kept on HostWindow rather than asking GTK.
  return win->fullscreen;
}

Result<void> GtkHost::destroy(const std::string& label) {
  HostWindow* win = find(label);
  if (!win) return make_error("window not found: " + label);
  // This emits destroy, whose handler erases and frees win, so win must not be used after this
  // line.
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
  return read_window_state(*win);
}

}  // namespace tavrel::shell
