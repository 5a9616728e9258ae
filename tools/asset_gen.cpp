#include "asset_gen.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace tavrel::tools {

namespace fs = std::filesystem;
using shell::make_error;

namespace {

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      width = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      width = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      width = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < width) return false;
    for (std::size_t k = 1; k < width; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < low || next > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    i += width;
  }
  return true;
}

shell::Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("cannot read " + path.string());
  return bytes;
}

// Printable ASCII stays as it is; every other byte, and the characters
// that mean something inside a literal, become three-digit octal escapes,
// which (unlike hex escapes) can never swallow the character after them.
void append_literal_byte(std::string& out, unsigned char byte) {
  if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\' && byte != '?') {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + ((byte >> 6) & 7)));
  out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (byte & 7)));
}

// Adjacent literals of bounded width: the compiler concatenates them, and
// the source stays readable by line-oriented tools.
std::string string_literal(std::string_view bytes) {
  constexpr std::size_t kLineWidth = 96;
  std::string out = "\"";
  std::size_t line = 0;
  for (const char c : bytes) {
    if (line >= kLineWidth) {
      out += "\"\n    \"";
      line = 0;
    }
    const std::size_t before = out.size();
    append_literal_byte(out, static_cast<unsigned char>(c));
    line += out.size() - before;
  }
  out.push_back('"');
  return out;
}

}  // namespace

shell::Result<std::string> brotli_compress(std::string_view plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) return make_error("file too large to compress");
  std::string out(size, '\0');
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, plain.size(),
                                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return make_error("brotli compression failed");
  out.resize(size);
  return out;
}

shell::Result<std::vector<GeneratedAsset>> collect_assets(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return make_error("not a folder: " + dist.string());

  std::vector<fs::path> files;
  fs::recursive_directory_iterator it(dist, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) break;
  }
  if (ec) return make_error("cannot list " + dist.string() + ": " + ec.message());
  if (files.empty()) return make_error("no files in " + dist.string());

  std::vector<GeneratedAsset> assets;
  assets.reserve(files.size());
  for (const fs::path& file : files) {
    const std::u8string relative = file.lexically_relative(dist).generic_u8string();
    std::string key = "/" + std::string(relative.begin(), relative.end());
    // Requests are decoded to UTF-8, so any other name could never be served.
    if (!is_utf8(key)) return make_error("file name is not UTF-8: " + file.string());

    auto bytes = read_file(file);
    if (!bytes) return bytes.error();
    auto compressed = brotli_compress(bytes.value());
    if (!compressed) return make_error(compressed.error().message + ": " + file.string());
    assets.push_back({std::move(key), std::move(compressed.value()), bytes.value().size()});
  }
  std::sort(assets.begin(), assets.end(),
            [](const GeneratedAsset& a, const GeneratedAsset& b) { return a.key < b.key; });
  return assets;
}

std::string render_asset_table(const std::vector<GeneratedAsset>& assets) {
  std::ostringstream out;
  out << "// Generated by tools/asset_table_gen from the UI build. Do not edit.\n"
         "#include <iterator>\n\n"
         "#include \"lib/embedded_assets.hpp\"\n\n"
         "namespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const GeneratedAsset& a = assets[i];
    out << "// " << a.plain_size << " bytes stored as " << a.compressed.size() << "\n"
        << "constexpr char kKey" << i << "[] = " << string_literal(a.key) << ";\n"
        << "constexpr char kValue" << i << "[] =\n    " << string_literal(a.compressed) << ";\n\n";
  }
  out << "constexpr tavrel::shell::AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "    {{kKey" << i << ", sizeof kKey" << i << " - 1}, {kValue" << i << ", sizeof kValue" << i << " - 1}},\n";
  }
  out << "};\n\n"
         "}  // namespace\n\n"
         "namespace tavrel::lib {\n\n"
         "const tavrel::shell::AssetTable& embedded_assets() {\n"
         "  static constexpr tavrel::shell::AssetTable kTable{kEntries, std::size(kEntries)};\n"
         "  return kTable;\n"
         "}\n\n"
         "}  // namespace tavrel::lib\n";
  return out.str();
}

}  // namespace tavrel::tools
