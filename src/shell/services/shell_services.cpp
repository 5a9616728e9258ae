/*
 * Serves "shell" (open, spawn, kill) and "opener" (open_url, reveal_item_in_dir), plus the page
 * script that routes some link clicks to opener|open_url. Every text bound for a program or system
 * call is first checked by unclean. Opening goes to open_with_default_handler through the injected
 * Launcher. spawn checks the Call's scope sets, then starts the program through the service's
 * ChildProcesses. kill consults those same children, so it reaches only pids this service started.
 */
#include "shell/services/shell_services.hpp"

#include <filesystem>
#include <optional>
#include <regex>
#include <vector>

#include "shell/grants/grants.hpp"
#include "shell/grants/scope_match.hpp"
#include "shell/services/args.hpp"
#include "shell/services/dirs.hpp"
#include "shell/services/paths.hpp"

namespace tavrel::shell {

namespace {

// An entry is the address pattern itself or an object with a "url".
std::optional<std::string> url_pattern(const Json& entry) {
  // An object with "url" gives that value; anything else is taken as the pattern itself. An object
  // without "url" is not a string and gives nullopt.
  const Json* p = entry.is_object() && entry.contains("url") ? &entry["url"] : &entry;
  if (!p->is_string()) return std::nullopt;
  return p->get<std::string>();
}

// A text handed to a program or a system call whole, or the refusal: a NUL
// would cut it short there, after every check had seen all of it.
std::optional<Error> unclean(const std::string& text) {
  if (paths::is_clean_text(text)) return std::nullopt;
  return make_error("forbidden path: " + paths::shown(text));
}

}  // namespace

bool shell_open_allowed(std::string_view address) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
                                  std::regex::ECMAScript | std::regex::optimize);
  return std::regex_search(address.begin(), address.end(), pattern);
}

// An empty sidecar_dir means the executable's folder, or "." when that cannot be found.
ShellService::ShellService(Launcher launcher, std::string sidecar_dir)
    : launcher_(std::move(launcher)),
      sidecar_dir_(sidecar_dir.empty() ? executable_folder().value_or(".") : std::move(sidecar_dir)) {}

const CommandTable<SyncHandler<ShellService>>& ShellService::table() {
  static const CommandTable<SyncHandler<ShellService>> t("shell", {
                                                                      {"kill", &ShellService::kill},
                                                                      {"open", &ShellService::open},
                                                                      {"spawn", &ShellService::spawn},
                                                                  });
  return t;
}

std::vector<std::string> ShellService::commands() const { return table().names(); }

void ShellService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                        Reply reply) {
  reply(run_command(*this, table(), command, Call{args, caller, scopes}));
}

Result<Json> ShellService::open(const Call& c) {
  const Json& a = c.args;
  auto address = args::text(a, "path");
  if (!address) return address.error();
  if (auto e = unclean(address.value())) return *e;
  // Any non-null "with" is refused; only the default handler is used.
  if (a.contains("with") && !a["with"].is_null()) return make_error("opening with a chosen program is not allowed");
  if (!shell_open_allowed(address.value())) return make_error("not allowed to open: " + address.value());
  if (auto r = open_with_default_handler(address.value(), launcher_); !r) return r.error();
  return Json(nullptr);
}

Result<Json> ShellService::kill(const Call& c) {
  const Json& a = c.args;
  // The pid must be a JSON integer; a float or a string is refused.
  if (!a.is_object() || !a.contains("pid") || !a["pid"].is_number_integer())
    return make_error("argument pid must be a process id");
  if (auto r = children_.kill(a["pid"].get<int>()); !r) return r.error();
  return Json(nullptr);
}

Result<Json> ShellService::spawn(const Call& c) {
  const Json& a = c.args;
  const CallScopes& scopes = c.scopes;
  auto program = args::text(a, "program");
  if (!program) return program.error();
  if (auto e = unclean(program.value())) return *e;
  const Json& opts = args::options(a);
  const bool sidecar = args::flag(opts, "sidecar");
  std::vector<std::string> argv_tail;
  // An absent or null "args" means no arguments. Each argument is checked for cleanness on its
  // own.
  if (a.contains("args") && !a["args"].is_null()) {
    if (!a["args"].is_array()) return make_error("argument args must be a list of texts");
    for (const auto& v : a["args"]) {
      if (!v.is_string()) return make_error("argument args must be a list of texts");
      if (auto e = unclean(v.get<std::string>())) return *e;
      argv_tail.push_back(v.get<std::string>());
    }
  }
  const Error refused = make_error("program not allowed on the configured shell scope: " + program.value());

  // An entry names one program; it allows arguments only when it says so.
  const auto names = [&](const Json& e) {
    // An entry matches only when its name equals the program and its "sidecar" flag, false by
    // default, agrees with the request.
    return e.is_object() && e.value("name", std::string()) == program.value() && e.value("sidecar", false) == sidecar;
  };
  const Json* allowed = nullptr;
  // The command's scopes are looked at first, then the service's. A deny in either refuses, even
  // when the other allows. The first matching allow, command scope first, is the entry used below.
  for (const ScopeSet* s : {scopes.command, scopes.service}) {
    if (!s) continue;
    for (const auto& e : s->deny)
      if (names(e)) return refused;
    for (const auto& e : s->allow)
      if (!allowed && names(e)) allowed = &e;
  }
  if (!allowed) return refused;
  // Arguments need "args" to be exactly true on the entry; any other value, such as a list,
  // refuses them.
  if (!argv_tail.empty() && !(allowed->contains("args") && (*allowed)["args"] == true)) return refused;
  // The scope check runs first, so an unlisted program is refused before cwd or env is even looked
  // at.
  if (opts.contains("cwd") || opts.contains("env")) return args::not_supported();

  std::string path;
  if (sidecar) {
    // Only the basename is kept: program "bin/tool" runs sidecar_dir_/tool.
    path = sidecar_dir_ + "/" + paths::basename(program.value());
  } else if (allowed->contains("cmd") && (*allowed)["cmd"].is_string()) {
    // A non-sidecar program runs the entry's "cmd", never the requested name itself.
    path = (*allowed)["cmd"].get<std::string>();
  } else {
    return refused;
  }
  std::error_code ec;
  // Only absolute paths are checked here; relative ones are left to the PATH search when spawning.
  // A filesystem error leaves exists false, so it reads as "not found".
  if (paths::is_absolute(path) && !std::filesystem::exists(path, ec)) return make_error("program not found: " + path);

  std::vector<std::string> argv{path};
  argv.insert(argv.end(), argv_tail.begin(), argv_tail.end());
  auto pid = children_.spawn(argv);
  if (!pid) return pid.error();
  return Json(pid.value());
}

OpenerService::OpenerService(Launcher launcher) : launcher_(std::move(launcher)) {}

const CommandTable<SyncHandler<OpenerService>>& OpenerService::table() {
  static const CommandTable<SyncHandler<OpenerService>> t(
      "opener", {
                    {"open_url", &OpenerService::open_url},
                    {"reveal_item_in_dir", &OpenerService::reveal_item_in_dir},
                });
  return t;
}

std::vector<std::string> OpenerService::commands() const { return table().names(); }

void OpenerService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                         Reply reply) {
  reply(run_command(*this, table(), command, Call{args, caller, scopes}));
}

Result<Json> OpenerService::open_url(const Call& c) {
  const Json& a = c.args;
  auto url = args::text(a, "url");
  if (!url) return url.error();
  if (auto e = unclean(url.value())) return *e;
  const Error refused = make_error("Not allowed to open url " + url.value());
  if (a.contains("with") && !a["with"].is_null()) return refused;
  // The address must pass scopes_allow against the patterns that url_pattern reads from the scope
  // entries.
  if (!scopes_allow(c.scopes, url.value(), GlobMode::Label, url_pattern)) return refused;
  if (auto r = open_with_default_handler(url.value(), launcher_); !r) return r.error();
  return Json(nullptr);
}

Result<Json> OpenerService::reveal_item_in_dir(const Call& c) {
  auto path = args::text(c.args, "path");
  if (!path) return path.error();
  if (auto e = unclean(path.value())) return *e;
  std::error_code ec;
  // The item must be named by an absolute path that exists.
  if (!paths::is_absolute(path.value()) || !std::filesystem::exists(path.value(), ec))
    return make_error("no such file or folder: " + path.value());
  // Without a file manager interface, open the folder that holds the item.
  const std::string folder = paths::dirname(paths::normalize(path.value()));
  // Trace: "/home/u/a/./b.txt" normalises to "/home/u/a/b.txt", whose dirname "/home/u/a" is
  // opened.
  if (auto r = open_with_default_handler(folder, launcher_); !r) return r.error();
  return Json(nullptr);
}

std::string_view opener_page_script() {
  // Handles left clicks without alt or meta on links that would open anew (target _blank, or ctrl
  // or shift held). A link to another scheme or host with an allowed scheme has its default
  // cancelled and goes to opener|open_url. Without the bridge, the browser's default stands. A
  // failed call is only logged.
  return R"JS((function () {
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    if (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(a.href, window.location.href); } catch (_) { return; }
    // Compared by scheme and host: opaque origins (mailto:, and maybe the app's
    // own scheme) all read "null".
    var same = url.protocol === window.location.protocol && url.host === window.location.host;
    if (same || schemes.indexOf(url.protocol) < 0) return;
    var bridge = window.__TAVREL_INTERNALS__;
    if (!bridge) return;
    e.preventDefault();
    bridge.invoke('opener|open_url', { url: url.toString() }).catch(function (err) {
      console.error(err);
    });
  });
})();
)JS";
}

}  // namespace tavrel::shell
