#pragma once
// Core of the asset-table generator, kept apart from main() so it can be tested.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

namespace tavrel::tools {

struct GeneratedAsset {
  std::string key;         // "/" + path below the folder, forward slashes
  std::string compressed;  // one Brotli stream of the file's bytes
  std::uintmax_t plain_size = 0;
};

// One Brotli stream at the highest quality and the largest standard window.
shell::Result<std::string> brotli_compress(std::string_view plain);

// Every regular file below dist, sorted by key (byte order). Fails on a
// missing or empty folder, an unreadable file or a name that is not UTF-8.
shell::Result<std::vector<GeneratedAsset>> collect_assets(const std::filesystem::path& dist);

// C++ source defining tavrel::lib::embedded_assets() over the entries.
std::string render_asset_table(const std::vector<GeneratedAsset>& assets);

}  // namespace tavrel::tools
