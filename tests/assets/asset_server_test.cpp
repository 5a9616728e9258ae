/*
 * Checks the shell's asset serving against tables built here: the order in which serve_asset looks
 * up a request and falls back to the entry page, the exact matching of AssetTable::find, how
 * media_type_for chooses between content sniffing and the requested extension, how
 * percent_decode_lossy handles bad escapes and bad UTF-8, and the round trips and rejections of
 * brotli_decompress. Table values are brotli streams compressed at test time, and some of them
 * cannot be decoded, so that every fallback can be reached.
 */
#include "shell/assets/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using tavrel::shell::AssetEntry;
using tavrel::shell::AssetTable;
using tavrel::shell::brotli_decompress;
using tavrel::shell::media_type_for;
using tavrel::shell::percent_decode_lossy;
using tavrel::shell::serve_asset;
using namespace std::string_literals;

// Compresses into a buffer of the encoder's worst-case size, then shrinks it to the length the
// encoder writes back through size; a failure is recorded as a test failure.
std::string compress(const std::string& plain, int quality = 11) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size, '\0');
  const bool ok = BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// A fixed seed gives the same bytes on every run; only the low eight bits of each draw are kept.
std::string pseudo_random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Owns the keys and stored values that the table's views point into.
class FixtureTable {
 public:
  struct Stored {
    std::string key;
    std::string value;
  };
  // Entries are built only after stored_ holds its final strings, and stored_ is never changed
  // afterwards, so the keys and values they view stay in place.
  explicit FixtureTable(std::vector<Stored> stored) : stored_(std::move(stored)) {
    for (const Stored& s : stored_) entries_.push_back({s.key, s.value});
  }
  // A view over entries_, usable only while this object lives.
  AssetTable table() const { return {entries_.data(), entries_.size()}; }

 private:
  std::vector<Stored> stored_;
  std::vector<AssetEntry> entries_;
};

const std::string kEntryPage =
    "<!doctype html><html><head><link rel=\"icon\" href=\"/favicon.ico\">"
    "<script type=\"module\" src=\"/assets/index-x.js\"></script></head>"
    "<body><div id=\"app\"></div></body></html>";
const std::string kBundle = "import{a as b}from\"./AppLayout-y.js\";b();";
const std::string kFont = "\x00\x01\x00\x00\x00\x0e\x00\x80\x00\x03\x00\x60"s + "glyf";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0\"/></svg>";
const std::string kNotBrotli = "this was never compressed";

// /broken holds bytes that are not brotli, and /docs.html holds only the first three bytes of a
// stream, so lookups for them fall through to /broken.html and /docs/index.html. The last key
// spells U+FFFD in UTF-8, to answer requests whose invalid bytes decode to it.
FixtureTable app_table() {
  return FixtureTable({
      {"/index.html", compress(kEntryPage)},
      {"/assets/index-x.js", compress(kBundle)},
      {"/assets/digits.ttf", compress(kFont)},
      {"/assets/Monitor.svg", compress(kSvg)},
      {"/about.html", compress("about page")},
      {"/guide/index.html", compress("guide page")},
      {"/broken", kNotBrotli},
      {"/broken.html", compress("after the broken one")},
      {"/docs.html", compress("docs page").substr(0, 3)},
      {"/docs/index.html", compress("docs index")},
      {"/\xC3\xBCn\xC3\xAF/c\xC3\xB6"
       "d\xC3\xA9.txt",
       compress("unicode name")},
      {"/bad\xEF\xBF\xBD.txt", compress("replaced name")},
  });
}

// The request sent, the key expected to answer it, its decoded body and the expected media type.
struct ServeCase {
  std::string request;
  std::string key;
  std::string body;
  std::string mime_type;
};

TEST(ServeAsset, AnswersEachRequestFromTheFirstFormThatDecodes) {
  const FixtureTable fixture = app_table();
  // A request is tried as given, then with .html, then with /index.html; one that matches nothing,
  // such as /event, gets the entry page. For example, /about misses and /about.html answers.
  const std::vector<ServeCase> cases = {
      // The entry page, under every name that reaches it.
      {"/", "/index.html", kEntryPage, "text/html"},
      {"", "/index.html", kEntryPage, "text/html"},
      {"/index.html", "/index.html", kEntryPage, "text/html"},
      {"/index", "/index.html", kEntryPage, "text/html"},
      {"/event", "/index.html", kEntryPage, "text/html"},
      {"/event/", "/index.html", kEntryPage, "text/html"},
      // The media type follows the requested path, not the key that answered.
      {"/favicon.ico", "/index.html", kEntryPage, "image/vnd.microsoft.icon"},
      {"/assets/missing.js", "/index.html", kEntryPage, "text/javascript"},
      // Exactly one trailing slash is dropped, before decoding.
      {"/assets/index-x.js/", "/assets/index-x.js", kBundle, "text/javascript"},
      {"/assets/index-x.js//", "/index.html", kEntryPage, "text/html"},
      {"/assets%2Findex-x.js", "/assets/index-x.js", kBundle, "text/javascript"},
      {"/assets%2findex-x.js", "/assets/index-x.js", kBundle, "text/javascript"},
      {"/%61ssets/index-x.js", "/assets/index-x.js", kBundle, "text/javascript"},
      // Fallbacks: path.html, then path/index.html.
      {"/about", "/about.html", "about page", "text/html"},
      {"/guide", "/guide/index.html", "guide page", "text/html"},
      {"/guide/", "/guide/index.html", "guide page", "text/html"},
      // A value that does not decode counts as missing.
      {"/broken", "/broken.html", "after the broken one", "text/html"},
      {"/docs", "/docs/index.html", "docs index", "text/html"},
      // Keys are UTF-8; invalid sequences in the request become U+FFFD.
      {"/%C3%BCn%C3%AF/c%C3%B6d%C3%A9.txt",
       "/\xC3\xBCn\xC3\xAF/c\xC3\xB6"
       "d\xC3\xA9.txt",
       "unicode name", "text/plain"},
      {"/\xC3\xBCn\xC3\xAF/c\xC3\xB6"
       "d\xC3\xA9.txt",
       "/\xC3\xBCn\xC3\xAF/c\xC3\xB6"
       "d\xC3\xA9.txt",
       "unicode name", "text/plain"},
      {"/bad%FF.txt", "/bad\xEF\xBF\xBD.txt", "replaced name", "text/plain"},
      {"/bad\xFF.txt", "/bad\xEF\xBF\xBD.txt", "replaced name", "text/plain"},
      // Media types of real files.
      {"/assets/digits.ttf", "/assets/digits.ttf", kFont, "application/font-sfnt"},
      {"/assets/Monitor.svg", "/assets/Monitor.svg", kSvg, "image/svg+xml"},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE("request \"" + c.request + "\"");
    const auto response = serve_asset(fixture.table(), c.request);
    // Every case must be answered, because this table's entry page exists and decodes.
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->mime_type, c.mime_type);
  }
}

// serve_asset returns nothing only when the entry page is missing or corrupt; an exact hit on
// another key still works without it.
TEST(ServeAsset, FailsOnlyWhenNoEntryPageCanAnswer) {
  const FixtureTable without_entry({{"/assets/index-x.js", compress(kBundle)}});
  EXPECT_FALSE(serve_asset(without_entry.table(), "/event").has_value());
  EXPECT_FALSE(serve_asset(without_entry.table(), "/").has_value());
  EXPECT_TRUE(serve_asset(without_entry.table(), "/assets/index-x.js").has_value());

  const FixtureTable corrupt_entry({{"/index.html", kNotBrotli}});
  EXPECT_FALSE(serve_asset(corrupt_entry.table(), "/").has_value());

  // A default-constructed table has no entries at all.
  EXPECT_FALSE(serve_asset(AssetTable{}, "/").has_value());
}

// find compares whole keys byte for byte: no case folding, no added leading slash, and no dropped
// trailing slash as in serve_asset.
TEST(AssetTableFind, MatchesKeysExactly) {
  const FixtureTable fixture = app_table();
  const AssetTable table = fixture.table();
  ASSERT_NE(table.find("/about.html"), nullptr);
  EXPECT_EQ(table.find("/about.html")->key, "/about.html");
  EXPECT_EQ(table.find("about.html"), nullptr);
  EXPECT_EQ(table.find("/About.html"), nullptr);
  EXPECT_EQ(table.find("/about.htm"), nullptr);
  EXPECT_EQ(table.find("/about.html/"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

// A known binary signature decides the type whatever the extension, except for .svg, which always
// goes by its extension. Everything else goes by the extension, and an unknown or missing
// extension gives text/html.
TEST(MediaType, SniffsBinaryContentAndOtherwiseUsesTheRequestedExtension) {
  // The s suffix keeps the embedded NUL bytes that a plain character-pointer literal would end at.
  const std::string png = "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"s;
  // A RIFF header counts only when WEBP follows it, so the WAVE one falls back to the .html
  // extension.
  const struct {
    std::string path;
    std::string content;
    std::string expected;
  } cases[] = {
      // Recognised content wins over the extension.
      {"assets/digits.ttf", kFont, "application/font-sfnt"},
      {"assets/digits.bin", kFont, "application/font-sfnt"},
      {"a.otf", "OTTO\x00\x0b\x00\x80"s, "application/font-sfnt"},
      {"a.woff", "wOFF\x00\x01\x00\x00"s, "application/font-woff"},
      {"a.woff2", "wOF2\x00\x01\x00\x00"s, "application/font-woff"},
      {"a.png", png, "image/png"},
      {"a.js", png, "image/png"},
      {"a.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
      {"a.gif", "GIF89a\x01\x00"s, "image/gif"},
      {"a.webp", "RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"icon.ico", "\x00\x00\x01\x00\x01\x00\x10\x10"s, "image/vnd.microsoft.icon"},
      {"a.wasm",
       "\x00"
       "asm\x01\x00\x00\x00"s,
       "application/wasm"},
      {"a.pdf", "%PDF-1.7\n", "application/pdf"},
      {"a.xlsx", "PK\x03\x04\x14\x00"s, "application/zip"},
      {"a.gz", "\x1F\x8B\x08\x00"s, "application/gzip"},
      // SVG goes by its extension, whatever its bytes look like.
      {"assets/Monitor.svg", kSvg, "image/svg+xml"},
      {"assets/Monitor.svg", png, "image/svg+xml"},
      // Text, and anything unrecognised, goes by the extension.
      {"index.html", kEntryPage, "text/html"},
      {"assets/index-x.js", kBundle, "text/javascript"},
      {"assets/index-x.css", "body{margin:0}", "text/css"},
      {"favicon.ico", kEntryPage, "image/vnd.microsoft.icon"},
      {"data.json", "{}", "application/json"},
      {"notes.txt", "notes", "text/plain"},
      {"icon.svgz", kSvg, "text/html"},
      {"app.js.map", "{}", "text/html"},
      {"event", "", "text/html"},
      {"dir.d/file", "x", "text/html"},
      {"a.html", "RIFF\x24\x00\x00\x00WAVE"s, "text/html"},
      {"a.html", "\x00\x01"s, "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(media_type_for(c.path, c.content), c.expected);
  }
}

// An escape needs two hex digits, in either case; otherwise the percent sign stays literal, so in
// %%41 the first % is kept and %41 becomes A. A + stays a plus, and %00 yields a real NUL byte.
TEST(PercentDecode, DecodesEscapesAndReplacesInvalidUtf8) {
  // U+FFFD encoded in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // Each maximal ill-formed subsequence becomes one U+FFFD, so a cut-off sequence such as %E2%82
  // gives one. In %C0%AF, %ED%A0%80 and %F4%90%80%80, no byte extends a valid prefix, so each byte
  // gets its own replacement.
  const std::pair<std::string, std::string> cases[] = {
      {"/assets%2Findex.js", "/assets/index.js"},
      {"%41%4a%4A", "AJJ"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%G1", "%G1"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
      {"%00x", "\0x"s},
      {"%C3%BC", "\xC3\xBC"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      // One replacement per maximal ill-formed subsequence.
      {"%FF", fffd},
      {"a%C3", "a" + fffd},
      {"%E2%82", fffd},
      {"%E2%82A", fffd + "A"},
      {"%F0%9F%98", fffd},
      {"%C0%AF", fffd + fffd},
      {"%ED%A0%80", fffd + fffd + fffd},
      {"%F4%90%80%80", fffd + fffd + fffd + fffd},
      {"%80%80", fffd + fffd},
      {"\xC3(", fffd + "("},
  };
  for (const auto& [in, expected] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(percent_decode_lossy(in), expected);
  }
}

TEST(BrotliDecompress, RoundTripsAcrossWorkingBufferBoundaries) {
  std::string text;
  // Repeats score numbers from i*7919 mod 1000 (i = 1 gives "score 919;") until the text passes
  // 600,000 bytes, so it compresses to a small fraction of its size, while the random bytes barely
  // shrink.
  for (int i = 0; text.size() < 600'000; ++i) text += "score " + std::to_string(i * 7919 % 1000) + ";";
  const std::string inputs[] = {
      "",
      "a",
      std::string(4096, 'x'),
      text,                            // output far larger than the stored size
      pseudo_random_bytes(50'000, 7),  // stored input spans many chunks
  };
  for (const std::string& plain : inputs) {
    SCOPED_TRACE(plain.size());
    const auto decoded = brotli_decompress(compress(plain, 9));
    // An empty input still compresses to a complete stream, so it decodes to an empty string
    // instead of failing.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, plain);
  }
}

// Truncated streams, trailing bytes, a second stream after the first, random bytes and an empty
// string all fail, because only exactly one complete stream is accepted. The empty string here is
// not a stream, unlike the compressed empty string in the test above.
TEST(BrotliDecompress, RejectsAnythingButOneCompleteStream) {
  const std::string plain = pseudo_random_bytes(20'000, 3);
  const std::string stored = compress(plain);
  const std::string inputs[] = {
      "",           kNotBrotli,      stored.substr(0, stored.size() - 1), stored.substr(0, stored.size() / 2),
      stored + "x", stored + stored, pseudo_random_bytes(5'000, 11),
  };
  for (const std::string& bad : inputs) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(brotli_decompress(bad).has_value());
  }
}

}  // namespace
