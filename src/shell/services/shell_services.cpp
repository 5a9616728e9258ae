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

ShellService::ShellService(Launcher launcher, std::string sidecar_dir)
    : launcher_(std::move(launcher)),
      sidecar_dir_(sidecar_dir.empty() ? executable_folder().value_or(".") : std::move(sidecar_dir)) {}

void ShellService::call(const std::string& command, const Json& a, const Caller&, const CallScopes& scopes,
                        Reply reply) {
  if (command == "open") {
    auto address = args::text(a, "path");
    if (!address) return reply(address.error());
    if (auto e = unclean(address.value())) return reply(*e);
    if (a.contains("with") && !a["with"].is_null())
      return reply(make_error("opening with a chosen program is not allowed"));
    if (!shell_open_allowed(address.value())) return reply(make_error("not allowed to open: " + address.value()));
    if (auto r = open_with_default_handler(address.value(), launcher_); !r) return reply(r.error());
    return reply(Json(nullptr));
  }
  if (command == "spawn") return reply(spawn(a, scopes));
  if (command == "kill") {
    if (!a.is_object() || !a.contains("pid") || !a["pid"].is_number_integer())
      return reply(make_error("argument pid must be a process id"));
    if (auto r = children_.kill(a["pid"].get<int>()); !r) return reply(r.error());
    return reply(Json(nullptr));
  }
  reply(args::unknown_command(name(), command));
}

Result<Json> ShellService::spawn(const Json& a, const CallScopes& scopes) {
  auto program = args::text(a, "program");
  if (!program) return program.error();
  if (auto e = unclean(program.value())) return *e;
  const Json& opts = args::options(a);
  const bool sidecar = args::flag(opts, "sidecar");
  std::vector<std::string> argv_tail;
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
    return e.is_object() && e.value("name", std::string()) == program.value() && e.value("sidecar", false) == sidecar;
  };
  const Json* allowed = nullptr;
  for (const ScopeSet* s : {scopes.command, scopes.service}) {
    if (!s) continue;
    for (const auto& e : s->deny)
      if (names(e)) return refused;
    for (const auto& e : s->allow)
      if (!allowed && names(e)) allowed = &e;
  }
  if (!allowed) return refused;
  if (!argv_tail.empty() && !(allowed->contains("args") && (*allowed)["args"] == true)) return refused;
  if (opts.contains("cwd") || opts.contains("env")) return args::not_supported();

  std::string path;
  if (sidecar) {
    path = sidecar_dir_ + "/" + paths::basename(program.value());
  } else if (allowed->contains("cmd") && (*allowed)["cmd"].is_string()) {
    path = (*allowed)["cmd"].get<std::string>();
  } else {
    return refused;
  }
  std::error_code ec;
  if (paths::is_absolute(path) && !std::filesystem::exists(path, ec)) return make_error("program not found: " + path);

  std::vector<std::string> argv{path};
  argv.insert(argv.end(), argv_tail.begin(), argv_tail.end());
  auto pid = children_.spawn(argv);
  if (!pid) return pid.error();
  return Json(pid.value());
}

OpenerService::OpenerService(Launcher launcher) : launcher_(std::move(launcher)) {}

void OpenerService::call(const std::string& command, const Json& a, const Caller&, const CallScopes& scopes,
                         Reply reply) {
  if (command == "open_url") {
    auto url = args::text(a, "url");
    if (!url) return reply(url.error());
    if (auto e = unclean(url.value())) return reply(*e);
    const Error refused = make_error("Not allowed to open url " + url.value());
    if (a.contains("with") && !a["with"].is_null()) return reply(refused);
    if (!scopes_allow(scopes, url.value(), GlobMode::Label, url_pattern)) return reply(refused);
    if (auto r = open_with_default_handler(url.value(), launcher_); !r) return reply(r.error());
    return reply(Json(nullptr));
  }
  if (command == "reveal_item_in_dir") {
    auto path = args::text(a, "path");
    if (!path) return reply(path.error());
    if (auto e = unclean(path.value())) return reply(*e);
    std::error_code ec;
    if (!paths::is_absolute(path.value()) || !std::filesystem::exists(path.value(), ec))
      return reply(make_error("no such file or folder: " + path.value()));
    // Without a file manager interface, open the folder that holds the item.
    const std::string folder = paths::dirname(paths::normalize(path.value()));
    if (auto r = open_with_default_handler(folder, launcher_); !r) return reply(r.error());
    return reply(Json(nullptr));
  }
  reply(args::unknown_command(name(), command));
}

std::string_view opener_page_script() {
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
