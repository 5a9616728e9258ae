// The fixture folder, compressed by the generator at build time and
// compiled in, must read back byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/embedded_assets.hpp"
#include "shell/assets/asset_server.hpp"

namespace {

namespace fs = std::filesystem;
using tavrel::lib::embedded_assets;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GeneratedTable, HoldsEveryFixtureFileUnderItsKey) {
  const fs::path dist = TAVREL_FIXTURE_DIST;
  const auto& table = embedded_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::u8string relative = entry.path().lexically_relative(dist).generic_u8string();
    const std::string key = "/" + std::string(relative.begin(), relative.end());
    SCOPED_TRACE(key);
    const auto* found = table.find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(tavrel::shell::brotli_decompress(found->compressed), read(entry.path()));
  }
  EXPECT_EQ(table.size, files);
}

TEST(GeneratedTable, KeysAreSortedAndUnique) {
  const auto& table = embedded_assets();
  for (std::size_t i = 1; i < table.size; ++i) {
    EXPECT_LT(table.entries[i - 1].key, table.entries[i].key);
  }
}

// Guards the fixture: the stored values must use every byte value, or the
// round trip above would not prove that the generator escapes all of them.
TEST(GeneratedTable, StoredBytesCoverEveryByteValue) {
  std::array<bool, 256> seen{};
  for (const auto& entry : embedded_assets()) {
    for (const char c : entry.compressed) seen[static_cast<unsigned char>(c)] = true;
  }
  for (std::size_t b = 0; b < seen.size(); ++b) EXPECT_TRUE(seen[b]) << "byte " << b;
}

TEST(GeneratedTable, ServesTheFixtureApp) {
  const auto& table = embedded_assets();
  const auto entry = tavrel::shell::serve_asset(table, "/");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->body, read(fs::path(TAVREL_FIXTURE_DIST) / "index.html"));
  EXPECT_EQ(entry->mime_type, "text/html");

  const auto text = tavrel::shell::serve_asset(table, "/%C3%BCn%C3%AF/%C3%B6k.txt");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->key, "/\xC3\xBCn\xC3\xAF/\xC3\xB6k.txt");
  EXPECT_EQ(text->mime_type, "text/plain");
}

}  // namespace
