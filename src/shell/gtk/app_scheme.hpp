#pragma once
// The app's own scheme: every request of an app page answered from the
// compiled-in asset table, anything else with a 404.
#include "shell/assets/asset_table.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tavrel::shell {

// `assets` outlives the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace tavrel::shell
