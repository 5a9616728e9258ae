/*
 * Guards and places downloads started by the app's own pages. connect_downloads hooks the shared
 * web context. on_download_started cancels any download whose page is not of the app origin or
 * whose address is not an app download address. For the rest, on_decide_destination picks a
 * sanitized name in the folder the callback names and claims it by creating the file. The name,
 * destination, own failure reason and refused mark ride on each WebKitDownload as GObject data,
 * which on_failed reads to report once and to remove a partly written file.
 */
#include "shell/gtk/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "shell/core/bridge_protocol.hpp"
#include "shell/core/report.hpp"
#include "shell/core/unique_fd.hpp"
#include "shell/downloads/download_names.hpp"

namespace tavrel::shell {

namespace {

// Keys of the GObject data attached to each WebKitDownload; the refused mark is a non-null
// pointer, the other three are strings copied by set_text.
constexpr const char* kDestination = "tavrel-download-destination";
constexpr const char* kName = "tavrel-download-name";
constexpr const char* kReason = "tavrel-download-reason";
constexpr const char* kRefused = "tavrel-download-refused";

// Owned by the download-started handler's closure and freed with it; folder is called anew for
// each download, so its answer can change between downloads.
struct DownloadSettings {
  std::function<std::string()> folder;
};

// Empty when the download has no request or the request has no URI, so callers can always build
// text from the result.
std::string request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Copies value; GLib frees the copy when the same key is set again or the download is finalized.
void set_text(WebKitDownload* download, const char* key, const std::string& value) {
  g_object_set_data_full(G_OBJECT(download), key, g_strdup(value.c_str()), g_free);
}

const char* get_text(WebKitDownload* download, const char* key) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(download), key));
}

// Cancels with our own reason; `failed` reports it.
void fail(WebKitDownload* download, const std::string& reason) {
  set_text(download, kReason, reason);
  webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  const auto* settings = static_cast<const DownloadSettings*>(data);
  // Stored at once so that a failure before a free name is found still reports a readable name.
  const std::string name = downloads::sanitize_file_name(suggested ? suggested : "");
  set_text(download, kName, name);
  const std::string folder = settings->folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    fail(download, "cannot use the download folder " + folder + ": " + std::strerror(errno));
    return TRUE;
  }
  // The name is taken by creating the file: nothing existing is overwritten,
  // even by a file that appears meanwhile, and WebKit then writes into ours.
  int create_errno = 0;
  // The predicate answers whether a candidate is taken, which is true only on EEXIST. A successful
  // open closes the new empty file at once. Any other error is kept in create_errno, also answers
  // false, and is checked below.
  auto free_name = downloads::unused_file_name(name, [&](const std::string& candidate) {
    const UniqueFd fd(::open((folder + "/" + candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd) return false;
    if (errno == EEXIST) return true;
    create_errno = errno;
    return false;
  });
  if (!free_name) {
    fail(download, free_name.error().message);
    return TRUE;
  }
  // A non-EEXIST error ends the search on a name that was never created, so that name must not be
  // used.
  if (create_errno != 0) {
    fail(download, "cannot create a file in " + folder + ": " + std::strerror(create_errno));
    return TRUE;
  }
  const std::string destination = folder + "/" + free_name.value();
  set_text(download, kName, free_name.value());
  set_text(download, kDestination, destination);
  // Overwrite has to be allowed because the destination now exists as the empty file created
  // above.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, destination.c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  // A refused download was already reported by on_download_started; this keeps it from a second
  // message.
  if (g_object_get_data(G_OBJECT(download), kRefused)) return;
  const char* own = get_text(download, kReason);
  const char* name = get_text(download, kName);
  report_err(std::string("download failed: ") + (name ? name : request_uri(download)) + ": " +
             (own     ? own
              : error ? error->message
                      : "unknown error"));
  // The destination is the file we created: what was written of it goes.
  if (const char* destination = get_text(download, kDestination)) ::unlink(destination);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const std::string uri = request_uri(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  // Connected before the check so that a later failure of an accepted download is reported; the
  // refused mark keeps this handler silent for a refused one.
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  if (!page || !is_app_origin(page) || !downloads::is_app_download_address(uri)) {
    report_err("download refused: " + uri.substr(0, 200));
    g_object_set_data(G_OBJECT(download), kRefused, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

void connect_downloads(WebKitWebContext* context, std::function<std::string()> folder) {
  // The settings are released into the signal connection and deleted by its destroy notifier when
  // the handler goes.
  auto settings = std::make_unique<DownloadSettings>(DownloadSettings{std::move(folder)});
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), settings.release(),
      [](gpointer p, GClosure*) { delete static_cast<DownloadSettings*>(p); }, GConnectFlags(0));
}

bool decide_page_download(WebKitWebView* view, WebKitNavigationAction* action, WebKitPolicyDecision* decision) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target(uri ? uri : "");
  // Only blob: and data: targets are considered, compared on their first five characters;
  // returning false leaves every other target to the rest of the navigation policy.
  if (target.substr(0, 5) != "blob:" && target.substr(0, 5) != "data:") return false;
  if (!downloads::is_app_download_address(target)) return false;
  const char* page = webkit_web_view_get_uri(view);
  if (!page || !is_app_origin(page)) return false;
  // Only a link click qualifies; other navigation types to the same address are not turned into
  // downloads.
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  webkit_policy_decision_download(decision);
  return true;
}

}  // namespace tavrel::shell
