/*
 * Checks that collect_assets turns every file under a folder, however deep, into one entry whose
 * key is a slash plus its relative path, sorted by bytes, holding the brotli-compressed content
 * and its plain size. It also checks that folders it cannot build a table from are refused, and
 * that render_asset_table writes the keys and an embedded_assets() accessor identically each time.
 * Each test works in its own temporary folder, which is removed afterwards.
 */
#include "asset_gen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/assets/asset_server.hpp"

namespace {

namespace fs = std::filesystem;
using tavrel::tools::collect_assets;
using namespace std::string_literals;

// mkdtemp replaces the XXXXXX in place and creates the folder, so the pattern then holds its path;
// copying is deleted so only one object removes the folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavrel-assets-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  void write(const std::string& relative, const std::string& bytes) const {
    const fs::path file = path_ / relative;
    // Missing parent folders are made first, so a nested name is written in one call.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

// All 256 byte values, NUL included, so binary content must survive compression unchanged.
std::string every_byte_value() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(CollectAssets, KeysEveryNestedFileInByteOrderAndRoundTrips) {
  TempDir dist;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"index.html", "<!doctype html><div id=\"app\"></div>"},
      {"assets/z.js", "export default 1;"},
      {"assets/a.css", "body{margin:0}"},
      {"assets/deep/er/font.ttf", every_byte_value() + every_byte_value()},
      {"\xC3\xBCn\xC3\xAF.txt", "non-ASCII name"},
      {"empty.txt", ""},
  };
  for (const auto& [name, bytes] : files) dist.write(name, bytes);
  // A folder holding no file adds no key, as the expected list below shows.
  fs::create_directories(dist.path() / "no-files-here");

  const auto assets = collect_assets(dist.path());
  ASSERT_TRUE(assets.ok()) << assets.error().message;

  std::vector<std::string> keys;
  for (const auto& a : assets.value()) keys.push_back(a.key);
  // Byte order puts /assets/a.css before /assets/deep before /assets/z.js, and the non-ASCII name,
  // whose first byte is 0xC3, after every ASCII name.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "/assets/a.css",
                      "/assets/deep/er/font.ttf",
                      "/assets/z.js",
                      "/empty.txt",
                      "/index.html",
                      "/\xC3\xBCn\xC3\xAF.txt",
                  }));

  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const auto it =
        std::find_if(assets.value().begin(), assets.value().end(), [&](const auto& a) { return a.key == "/" + name; });
    ASSERT_NE(it, assets.value().end());
    EXPECT_EQ(it->plain_size, bytes.size());
    // Each value must decompress to the exact bytes written, the empty file included.
    EXPECT_EQ(tavrel::shell::brotli_decompress(it->compressed), bytes);
  }
}

TEST(CollectAssets, RefusesFoldersThatCannotMakeATable) {
  TempDir dist;
  EXPECT_FALSE(collect_assets(dist.path() / "missing").ok());

  // A tree of folders without a single file fails, with a message naming the cause.
  fs::create_directories(dist.path() / "only/folders");
  const auto empty = collect_assets(dist.path());
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().message.find("no files"), std::string::npos);

  dist.write("plain.txt", "x");
  // A path to a file instead of a folder fails too.
  EXPECT_FALSE(collect_assets(dist.path() / "plain.txt").ok());

  // A name no decoded request can ever match.
  dist.write("bad\xFF.txt", "x");
  // The 0xFF byte is not valid UTF-8, so the whole collection fails.
  const auto bad_name = collect_assets(dist.path());
  ASSERT_FALSE(bad_name.ok());
  EXPECT_NE(bad_name.error().message.find("UTF-8"), std::string::npos);
}

TEST(RenderAssetTable, EmitsTheKeysAndTheAccessor) {
  TempDir dist;
  dist.write("index.html", "entry");
  dist.write("assets/app.js", "app");
  const auto assets = collect_assets(dist.path());
  ASSERT_TRUE(assets.ok());
  const std::string source = tavrel::tools::render_asset_table(assets.value());
  EXPECT_NE(source.find("\"/index.html\""), std::string::npos);
  EXPECT_NE(source.find("\"/assets/app.js\""), std::string::npos);
  EXPECT_NE(source.find("embedded_assets()"), std::string::npos);
  // Two renders of two fresh collections match exactly, so the generated source depends only on
  // the files.
  EXPECT_EQ(source, tavrel::tools::render_asset_table(collect_assets(dist.path()).value()));
}

}  // namespace
