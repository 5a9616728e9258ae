/*
 * Builds the application's permission table as plain data. Each granted command maps to entries
 * naming the windows, origin and optional scope number under which it may be called. Numbered
 * command scopes hold path or sidecar patterns, and per-service scopes cover fs and opener.
 * build_grants passes the table to shell::compile_grants, whose result grants_authority.cpp checks
 * calls against.
 */
#include "lib/grants_table.hpp"

#include <initializer_list>
#include <string_view>

namespace tavrel {
namespace {

using shell::GrantEntry;
using shell::GrantTable;
using shell::Json;
using shell::OriginKind;
using shell::ScopeSet;

// Every window of the app has the same rights: the main window and the
// audience windows "tab-<milliseconds>", for pages of the app's own origin.
GrantEntry entry(std::optional<std::uint64_t> scope = std::nullopt) {
  // Both window patterns sit in one entry. A scope number ties the entry to a set in
  // t.command_scopes, and nullopt leaves it unscoped.
  GrantEntry e;
  e.windows = {"main", "tab-*"};
  e.origin = OriginKind::Local;
  e.scope = scope;
  return e;
}

// These are keys into t.command_scopes below; an entry carrying one of these numbers picks up that
// set.
constexpr std::uint64_t kSpawnScope = 1;
constexpr std::uint64_t kExistsScope = 2;
constexpr std::uint64_t kWriteScope = 3;

void grant(GrantTable& t, std::string_view service, std::initializer_list<std::string_view> commands) {
  // Assignment gives each command exactly one unscoped entry, replacing anything already stored
  // under its full name.
  for (auto c : commands) t.allowed[shell::full_command_name(service, c)] = {entry()};
}

ScopeSet paths(std::initializer_list<const char*> patterns) {
  ScopeSet s;
  // Each pattern becomes a {"path": pattern} object in the allow list; nothing is added to deny.
  for (auto p : patterns) s.allow.push_back(Json{{"path", p}});
  return s;
}

}  // namespace

GrantTable grant_table() {
  GrantTable t;

  grant(t, "sql", {"close", "execute", "execute_batch", "load", "select"});

  grant(t, "fs", {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next"});
  // exists and mkdir each get two entries: an unscoped one and one tied to their numbered scope.
  t.allowed["fs|exists"] = {entry(), entry(kExistsScope)};
  t.allowed["fs|mkdir"] = {entry(), entry(kWriteScope)};
  // Every writing command is granted only through kWriteScope, with no unscoped entry.
  for (auto c :
       {"copy_file", "create", "ftruncate", "remove", "rename", "truncate", "write", "write_file", "write_text_file"})
    t.allowed[shell::full_command_name("fs", c)] = {entry(kWriteScope)};

  grant(t, "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  grant(t, "webview",
        {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
         "webview_size"});
  grant(t, "window", {"available_monitors", "current_monitor", "cursor_position", "destroy",
                      "get_all_windows",    "inner_position",  "inner_size",      "internal_toggle_maximize",
                      "is_always_on_top",   "is_closable",     "is_decorated",    "is_enabled",
                      "is_focused",         "is_fullscreen",   "is_maximizable",  "is_maximized",
                      "is_minimizable",     "is_minimized",    "is_resizable",    "is_visible",
                      "monitor_from_point", "outer_position",  "outer_size",      "primary_monitor",
                      "scale_factor",       "set_fullscreen",  "theme",           "title"});

  grant(t, "shell", {"kill", "open"});
  // spawn is the only scoped shell command; kSpawnScope allows just the bin/tavrel-services
  // sidecar.
  t.allowed["shell|spawn"] = {entry(kSpawnScope)};

  grant(t, "opener", {"open_url", "reveal_item_in_dir"});
  grant(t, "event", {"emit", "emit_to", "listen", "unlisten"});
  grant(t, "app", {"bundle_type", "identifier", "name", "version", "shell_version"});
  grant(t, "os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
  grant(t, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant(t, "menu",
        {"append",
         "create_default",
         "get",
         "insert",
         "is_checked",
         "is_enabled",
         "items",
         "new",
         "popup",
         "prepend",
         "remove",
         "remove_at",
         "set_accelerator",
         "set_as_app_menu",
         "set_as_help_menu_for_nsapp",
         "set_as_window_menu",
         "set_as_windows_menu_for_nsapp",
         "set_checked",
         "set_enabled",
         "set_icon",
         "set_text",
         "text"});
  grant(t, "tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
         "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  grant(t, "resources", {"close"});

  // Numbered in the order the grants resolve: spawn, exists, then the writes.
  t.command_scopes[kSpawnScope].allow.push_back(Json{{"name", "bin/tavrel-services"}, {"sidecar", true}});
  t.command_scopes[kExistsScope] = paths({"$DATA/*"});
  // exists and the writes share the same single pattern but keep separate numbered sets.
  t.command_scopes[kWriteScope] = paths({"$DATA/*"});

  t.service_scopes["fs"] = paths({"$DATA/*", "$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
                                  "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"});
  ScopeSet urls;
  // opener URLs are allowed only for these four schemes.
  for (auto u : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.allow.push_back(Json{{"url", u}});
  t.service_scopes["opener"] = std::move(urls);

  return t;
}

// The table is rebuilt on each call. A pattern that fails to parse comes back in the Result rather
// than throwing.
shell::Result<shell::CompiledGrants> build_grants() { return shell::compile_grants(grant_table()); }

}  // namespace tavrel
