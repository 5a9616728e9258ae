/*
 * Answers a request path from the compiled-in asset table. The path is trimmed of one trailing
 * slash, percent-decoded into UTF-8 and stripped of one leading slash. Up to four table keys are
 * then tried in order, and the first one whose value decodes as a single Brotli stream answers.
 * Its media type comes from the content's leading bytes, or else from the extension of the
 * requested path. Nothing here keeps state between calls.
 */
#include "shell/assets/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "shell/core/utf8.hpp"

namespace tavrel::shell {

namespace {

// Working buffer size of the per-request decoder, on both sides.
constexpr std::size_t kWorkingBuffer = 4096;

// Lets the unique_ptr destroy the decoder on every return path of brotli_decompress, the early
// failures included.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Gives 0..15 for a hex digit of either case, and -1 for anything else, so that
// percent_decode_lossy keeps a malformed escape as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False when the content is too short to hold the whole magic at `at`.
bool starts_with_bytes(std::string_view content, std::size_t at, std::string_view magic) {
  return content.size() >= at + magic.size() && content.substr(at, magic.size()) == magic;
}

using namespace std::string_view_literals;

// Binary formats recognised by their leading bytes. Text formats (HTML,
// scripts, style sheets, SVG) are never recognised here.
std::optional<std::string_view> sniff(std::string_view c) {
  struct Signature {
    std::string_view magic;
    std::string_view media_type;
  };
  static constexpr std::array<Signature, 14> kSignatures{{
      {"\x00\x01\x00\x00\x00"sv, "application/font-sfnt"sv},
      {"OTTO\x00"sv, "application/font-sfnt"sv},
      {"wOFF"sv, "application/font-woff"sv},
      {"wOF2"sv, "application/font-woff"sv},
      {"\x89PNG"sv, "image/png"sv},
      {"\xFF\xD8\xFF"sv, "image/jpeg"sv},
      {"GIF8"sv, "image/gif"sv},
      {"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
      {"\x00"
       "asm"sv,
       "application/wasm"sv},
      {"%PDF"sv, "application/pdf"sv},
      {"PK\x03\x04"sv, "application/zip"sv},
      {"PK\x05\x06"sv, "application/zip"sv},
      {"PK\x07\x08"sv, "application/zip"sv},
      {"\x1F\x8B\x08"sv, "application/gzip"sv},
  }};
  // Table order decides: the first signature that matches wins.
  for (const Signature& s : kSignatures) {
    if (starts_with_bytes(c, 0, s.magic)) return s.media_type;
  }
  // For WebP only offsets 0 and 8 are compared. The four bytes between them are not checked.
  if (starts_with_bytes(c, 0, "RIFF") && starts_with_bytes(c, 8, "WEBP")) return "image/webp"sv;
  return std::nullopt;
}

// Only the last path segment is looked at. "a.b/c" has no extension, "archive.tar.gz" gives "gz",
// and a name that ends in "." gives an empty extension.
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view media_type_by_extension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kByExtension{{
      {"html"sv, "text/html"sv},
      {"js"sv, "text/javascript"sv},
      {"css"sv, "text/css"sv},
      {"svg"sv, "image/svg+xml"sv},
      {"ico"sv, "image/vnd.microsoft.icon"sv},
      {"json"sv, "application/json"sv},
      {"txt"sv, "text/plain"sv},
  }};
  for (const auto& [ext, type] : kByExtension) {
    if (ext == extension) return type;
  }
  // A missing or unknown extension counts as HTML. A request for "settings" that is not sniffed as
  // binary is therefore served as text/html.
  return "text/html"sv;
}

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view stored) {
  // Null allocator callbacks select the library's default allocation.
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string out;
  // The compressed size is only a first guess at capacity; append grows the string as needed.
  out.reserve(stored.size());
  std::array<std::uint8_t, kWorkingBuffer> chunk{};

  const auto* input = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t unread = stored.size();
  for (;;) {
    // Feed at most one working buffer of input per call.
    std::size_t available_in = std::min(unread, kWorkingBuffer);
    const std::uint8_t* next_in = input;
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder may take less than it was offered. Input advances only by what it actually read,
    // and the rest is offered again on the next pass.
    const std::size_t consumed = static_cast<std::size_t>(next_in - input);
    input = next_in;
    unread -= consumed;
    // Output is kept before the result is checked, so that the bytes written by the final,
    // successful call are not lost.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream must be the whole value.
        if (unread != 0) return std::nullopt;
        return out;
      // The output chunk was full: loop again with an empty chunk, keeping the unread input.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (unread == 0) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

// "a%2Fb" becomes "a/b". An escape needs two characters after the '%', so a trailing "%4" stays
// literal, and so does "%zz".
std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%C3" becomes the byte 0xC3 (12 * 16 + 3).
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // Decoded bytes need not be valid UTF-8, since a lone "%FF" yields one stray byte. Such
  // sequences are replaced rather than rejected.
  return utf8::lossy(bytes);
}

std::string media_type_for(std::string_view requested_path, std::string_view content) {
  const std::string_view extension = extension_of(requested_path);
  // SVG is text and cannot be told apart from other XML by its bytes.
  if (extension != "svg") {
    if (const auto sniffed = sniff(content)) return std::string(*sniffed);
  }
  return std::string(media_type_by_extension(extension));
}

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  // Only one trailing slash is removed. "docs/" is looked up like "docs", and "/" becomes empty.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  // An empty request, or a bare "/", asks for the index page.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // The order matters. For "settings" the keys tried are "/settings", "/settings.html",
  // "/settings/index.html" and finally "/index.html", so an unknown path still gets the index
  // page.
  const std::string candidates[] = {
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (const std::string& key : candidates) {
    const AssetEntry* entry = table.find(key);
    if (entry == nullptr) continue;
    std::optional<std::string> body = brotli_decompress(entry->compressed);
    if (!body) continue;  // a corrupt value counts as missing
    // The type follows the requested path, not the key that answered. "settings" answered by
    // "/settings.html" has no extension, so it becomes text/html unless sniffed.
    std::string mime_type = media_type_for(path, *body);
    return AssetResponse{std::move(*body), std::move(mime_type), std::string(entry->key)};
  }
  return std::nullopt;
}

}  // namespace tavrel::shell
