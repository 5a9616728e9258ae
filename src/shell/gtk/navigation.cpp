/*
 * Installs a decide-policy handler on a web view that lets the download code claim a navigation
 * first, allows navigation to the app origin or to whatever the host also permits, and refuses
 * everything else. Response decisions are left to WebKit. A refused http or https link that came
 * from a user's click is handed to the host's external opener, and a failure there is only
 * reported.
 */
#include "shell/gtk/navigation.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/core/bridge_protocol.hpp"
#include "shell/core/report.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/host.hpp"

namespace tavrel::shell {

namespace {

// substr clamps to the string's length, so a string shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* host = static_cast<const GtkHost*>(data);
  // Returning FALSE lets WebKit decide responses. The navigation cast below is only valid for the
  // navigation and new-window types that remain.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  // When the download code has handled the decision, this handler returns TRUE without touching
  // the decision again.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && decide_page_download(view, action, decision))
    return TRUE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // New windows come only from the web-view service; frames and pages stay on the app origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      ((uri && is_app_origin(uri)) || host->extra_navigation_allowed(uri ? uri : ""))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Every remaining case is refused, including every new-window request and any navigation to a
  // null URI.
  webkit_policy_decision_ignore(decision);
  // A web link the operator clicked opens in the default browser instead.
  const std::string_view target(uri ? uri : "");
  const bool web = starts_with(target, "http://") || starts_with(target, "https://");
  if (web && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action)) {
    // The decision stays ignored whatever the opener returns; its error only goes to the report.
    if (auto r = host->inputs().open_externally(std::string(target)); !r) report_err(r.error().message);
  }
  return TRUE;
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view, const GtkHost& host) {
  // g_signal_connect takes a non-const gpointer, and the handler casts it back to const before
  // use.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<GtkHost*>(&host));
}

}  // namespace tavrel::shell
