#include "shell/assets/asset_table.hpp"

namespace tavrel::shell {

// A handful of entries: a plain scan is as fast as any index and does not
// depend on the table being sorted.
const AssetEntry* AssetTable::find(std::string_view key) const {
  for (const AssetEntry& entry : *this) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

}  // namespace tavrel::shell
