#include "shell/gtk/bridge.hpp"

#include <memory>
#include <string_view>

#include "shell/core/bridge_protocol.hpp"
#include "shell/core/router.hpp"
#include "shell/gtk/host.hpp"

namespace tavrel::shell {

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

using ReplyPtr = GlibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = GlibPtr<WebKitUserScript, webkit_user_script_unref>;

// A call waiting for its answer; freed on the main thread once the page has it.
struct PendingReply {
  ReplyPtr reply;
  GObjectPtr<JSCContext> js;
  Result<Json> result = make_error("no answer");
};

gboolean deliver_reply(gpointer data) {
  const std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  WebKitScriptMessageReply* reply = pending->reply.get();
  if (pending->result.ok()) {
    const std::string text = encode_answer(pending->result.value());
    if (const GObjectPtr<JSCValue> value(jsc_value_new_from_json(pending->js.get(), text.c_str())); value) {
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, "answer is not valid JSON");
    }
  } else {
    webkit_script_message_reply_return_error_message(reply, pending->result.error().message.c_str());
  }
  return G_SOURCE_REMOVE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* win = static_cast<HostWindow*>(data);
  const GCharPtr text(jsc_value_to_json(message, 0));
  Result<BridgeRequest> request =
      read_bridge_request(Json::parse(text ? text.get() : "null", nullptr, false), win->bridge_key);
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, request.error().message.c_str());
    return TRUE;
  }
  const std::string& cmd = request.value().cmd;
  const Json& args = request.value().args;
  const char* uri = webkit_web_view_get_uri(win->view);
  Caller caller{win->label, uri ? uri : ""};
  // The router answers every call exactly once; the answer takes the pending call.
  auto* pending =
      new PendingReply{ReplyPtr(webkit_script_message_reply_ref(reply)), retain(jsc_value_get_context(message))};
  win->host->router().route(cmd, args, caller, [pending](Result<Json> result) {
    pending->result = std::move(result);
    // Answers are handed to the page on the main thread, whoever produced them.
    g_main_context_invoke(nullptr, deliver_reply, pending);
  });
  return TRUE;
}

}  // namespace

GObjectPtr<WebKitUserContentManager> make_bridge_content(HostWindow& win,
                                                         const std::vector<std::string>& user_scripts) {
  GObjectPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), kBridgeHandler, nullptr);
  g_signal_connect(ucm.get(), "script-message-with-reply-received::tavrel", G_CALLBACK(on_bridge_message), &win);
  const std::string app_pages = std::string(app_origin) + "/*";
  const gchar* allow[] = {app_pages.c_str(), nullptr};
  win.bridge_key = make_bridge_key();
  // The application's own scripts come after the bridge object they call.
  std::vector<std::string> sources{bridge_script(win.bridge_key)};
  sources.insert(sources.end(), user_scripts.begin(), user_scripts.end());
  for (const std::string& source : sources) {
    const UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(ucm.get(), script.get());
  }
  return ucm;
}

}  // namespace tavrel::shell
