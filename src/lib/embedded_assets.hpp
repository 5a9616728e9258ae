#pragma once
// The UI build, compressed into the executable by tools/asset_table_gen.
#include "shell/assets/asset_table.hpp"

namespace tavrel::lib {

const tavrel::shell::AssetTable& embedded_assets();

}  // namespace tavrel::lib
