/*
 * Serves the app's bundled assets to WebKit under the package's own scheme. register_app_scheme
 * hooks on_scheme_request into the web context with the asset table as user data, so the table
 * must live as long as the context. Each request is checked for the app origin and looked up with
 * serve_asset. finish then answers it with 200 and the asset's MIME type, or with a plain-text
 * 404.
 */
#include "shell/gtk/app_scheme.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/assets/asset_server.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/core/report.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "tavrel_package.hpp"

namespace tavrel::shell {

namespace {

using ResponsePtr = GObjectPtr<WebKitURISchemeResponse>;

// Without headers of its own the page's fetch sees no Content-Type at all.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, guint status, const char* reason,
            const char* mime_type) {
  const ResponsePtr response(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime_type);
  // The response takes the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer_not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view body = "Not Found";
  // The static literal outlives the stream, so no free function is passed.
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr));
  finish(request, stream.get(), body.size(), 404, "Not Found", "text/plain");
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request outside the app origin gets the same 404 as a missing asset, but nothing is logged.
  if (!uri || !is_app_origin(uri)) {
    answer_not_found(request);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as an empty one.
  auto found = serve_asset(*assets, path ? path : "");
  if (!found) {
    report_err(std::string("asset not found: ") + (path ? path : ""));
    answer_not_found(request);
    return;
  }
  // The decompressed copy lives until the web view has read the response.
  auto body = std::make_unique<std::string>(std::move(found->body));
  const gsize size = body->size();
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body.get()));
  // The GBytes free function now owns the string, so the unique_ptr must give it up rather than
  // delete it a second time.
  body.release();
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish(request, stream.get(), static_cast<gint64>(size), 200, "OK", found->mime_type.c_str());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets) {
  // The scheme is copied into a temporary std::string to get a NUL-terminated name for the C call.
  // The const_cast exists only because the GLib user-data slot is not const; on_scheme_request
  // reads the table back as const.
  webkit_web_context_register_uri_scheme(context, std::string(package::scheme).c_str(), on_scheme_request,
                                         const_cast<AssetTable*>(&assets), nullptr);
}

}  // namespace tavrel::shell
