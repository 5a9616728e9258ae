#pragma once
// The navigation allow-list of every view: frames and pages stay on the app
// origin, app downloads are saved, a web link the operator clicks opens in
// the default browser.
typedef struct _WebKitWebView WebKitWebView;

namespace tavrel::shell {

class GtkHost;

// `host` outlives the view.
void connect_navigation_policy(WebKitWebView* view, const GtkHost& host);

}  // namespace tavrel::shell
