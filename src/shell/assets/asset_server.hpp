#pragma once
// Answers the app scheme's requests from the compiled-in asset table.
// Pure: no GTK, no I/O; the scheme handler wraps the response.
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets/asset_table.hpp"

namespace tavrel::shell {

// One complete Brotli stream, decoded into a fresh buffer. Nothing when the
// stream is corrupt, truncated or followed by further bytes.
std::optional<std::string> brotli_decompress(std::string_view stored);

// "%XY" (two hex digits) becomes that byte; any other "%" stays as it is.
// The bytes are then read as UTF-8, invalid sequences replaced.
std::string percent_decode_lossy(std::string_view text);

// The media type for content served under requested_path (the normalised
// request path, not the key that answered it).
std::string media_type_for(std::string_view requested_path, std::string_view content);

struct AssetResponse {
  std::string body;
  std::string mime_type;
  std::string key;  // the table key that answered
};

// Nothing only when no fallback answers, i.e. the table lacks a usable
// "/index.html".
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace tavrel::shell
