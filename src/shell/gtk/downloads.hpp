#pragma once
// Downloads of the app's own pages (a link with a download attribute), saved
// into the user's download folder. Part of the GTK/WebKit backend.
#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace tavrel::shell {

// Handles the context's downloads; `folder` names where each one goes.
void connect_downloads(WebKitWebContext* context, std::function<std::string()> folder);

// From the navigation policy: a link of an app page to one of its blob: or
// data: addresses is saved, not opened. True when the decision was taken.
bool decide_page_download(WebKitWebView* view, WebKitNavigationAction* action, WebKitPolicyDecision* decision);

}  // namespace tavrel::shell
