/*
 * Decides which page downloads the app may save, where they go and under which name. The folder
 * falls back from the download folder to home to "/". Any page-given name becomes one plain name
 * of at most 240 bytes, and the first free variant of that name is found through a test the caller
 * supplies.
 */
#include "shell/downloads/download_names.hpp"

#include "shell/core/bridge_protocol.hpp"

namespace tavrel::shell::downloads {

namespace {

// Room for " (9999)" within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameBytes = 240;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts at most `keep` bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view s, std::size_t keep) {
  if (s.size() <= keep) return s;
  std::size_t end = keep;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Splits before the last dot; a name whose only dot leads has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // dot == 0 covers names like ".profile": the whole name stays as the stem.
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

bool is_app_download_address(std::string_view uri) {
  if (uri.substr(0, 5) == "data:") return true;
  // A blob: address carries its creator's origin after the prefix, so removing the prefix lets the
  // same origin test apply.
  if (uri.substr(0, 5) == "blob:") uri.remove_prefix(5);
  return is_app_origin(uri);
}

std::string download_folder(const Directories& dirs) {
  if (auto d = dirs.get("Download")) return d.value();
  if (auto h = dirs.get("Home")) return h.value();
  return "/";
}

std::string sanitize_file_name(std::string_view given) {
  std::string out;
  out.reserve(given.size());
  for (char c : given) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
  }
  std::size_t start = 0;
  while (start < out.size() && (out[start] == '.' || is_blank(out[start]))) ++start;
  std::size_t end = out.size();
  while (end > start && is_blank(out[end - 1])) --end;
  out = out.substr(start, end - start);
  if (out.empty()) return "download";
  if (out.size() > kMaxNameBytes) {
    auto [stem, ext] = split_extension(out);
    // An extension over 120 bytes would leave too little room for the stem, so the whole name is
    // cut as if it had no extension.
    if (ext.size() > kMaxNameBytes / 2) stem = out, ext = {};
    // Example: a 300-byte stem with ".pdf" keeps 236 stem bytes (fewer if a UTF-8 sequence would
    // be split) plus ".pdf", 240 bytes in all.
    out = std::string(utf8_prefix(stem, kMaxNameBytes - ext.size())) + std::string(ext);
  }
  return out;
}

Result<std::string> unused_file_name(const std::string& name, const std::function<bool(const std::string&)>& taken,
                                     std::size_t max_tries) {
  if (!taken(name)) return name;
  auto [stem, ext] = split_extension(name);
  for (std::size_t n = 1; n <= max_tries; ++n) {
    // The split is at the last dot, so "archive.tar.gz" gives "archive.tar (1).gz".
    std::string candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    if (!taken(candidate)) return candidate;
  }
  return make_error("no free file name for " + name);
}

}  // namespace tavrel::shell::downloads
