// Build step: compresses the UI build into a C++ source holding the asset
// table. Usage: asset_table_gen <ui-build-folder> <output.cpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "asset_gen.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: asset_table_gen <ui-build-folder> <output.cpp>\n");
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  auto assets = tavrel::tools::collect_assets(dist);
  if (!assets) {
    std::fprintf(stderr, "asset_table_gen: %s\n", assets.error().message.c_str());
    return 1;
  }
  const std::string source = tavrel::tools::render_asset_table(assets.value());

  // Write beside the target and rename, so an interrupted run leaves no
  // half-written source that the build would take as up to date.
  std::error_code ec;
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
  const fs::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "asset_table_gen: cannot write %s\n", partial.string().c_str());
      return 1;
    }
  }
  fs::rename(partial, output, ec);
  if (ec) {
    std::fprintf(stderr, "asset_table_gen: cannot write %s: %s\n", output.string().c_str(), ec.message().c_str());
    fs::remove(partial, ec);
    return 1;
  }

  std::uintmax_t plain = 0, stored = 0;
  for (const auto& a : assets.value()) {
    plain += a.plain_size;
    stored += a.compressed.size();
  }
  std::printf("asset table: %zu files, %ju bytes stored as %ju\n", assets.value().size(), plain, stored);
  return 0;
}
