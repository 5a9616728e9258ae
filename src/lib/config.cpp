/*
 * Supplies the compiled-in identity, the single main window and the 16×16 RGBA default icon that
 * build_generated_context copies into the application context.
 */
#include "lib/config.hpp"

#include "tavrel_package.hpp"

namespace tavrel::lib {

shell::PackageInfo package_info() {
  // package_name repeats product_name, and the description, identifier, author and bundle type are
  // literals here.
  return {
      .product_name = std::string(package::product_name),
      .package_name = std::string(package::product_name),
      .version = std::string(package::version),
      .description = "Real Time Scoring",
      .identifier = "id.tavrel.poomsae",
      .author = "TAVREL",
      .bundle_type = "MSI",
  };
}

std::vector<shell::WindowConfig> configured_windows() {
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "TAVREL";
  main.width = 1280;
  main.height = 800;
  // create marks the window for on_ready to open at start-up, except under automation, where the
  // driver asks for it.
  main.create = true;
  return {main};
}

shell::Icon default_window_icon() {
  static constexpr unsigned char pixels[] = {
#include "lib/default_icon.inc"
  };
  // 16 by 16 pixels at 4 bytes each, so the included table must hold exactly 1024 bytes or the
  // build fails.
  static_assert(sizeof(pixels) == 16 * 16 * 4);
  return {16, 16, std::vector<std::uint8_t>(std::begin(pixels), std::end(pixels))};
}

}  // namespace tavrel::lib
