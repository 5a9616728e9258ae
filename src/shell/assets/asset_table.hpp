#pragma once
// The compiled-in table of UI files: key "/" + path, value one Brotli stream.
#include <cstddef>
#include <string_view>

namespace tavrel::shell {

struct AssetEntry {
  std::string_view key;
  std::string_view compressed;
};

struct AssetTable {
  const AssetEntry* entries = nullptr;
  std::size_t size = 0;

  // Exact lookup; nullptr when the key is not in the table.
  const AssetEntry* find(std::string_view key) const;
  const AssetEntry* begin() const { return entries; }
  const AssetEntry* end() const { return entries + size; }
};

}  // namespace tavrel::shell
