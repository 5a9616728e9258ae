/*
 * Answers the "os" and "app" services and stands in for services whose commands this platform
 * lacks. Each service has a CommandTable that maps command names to member handlers. Its call()
 * hands the command and a Call of args, caller and scopes to run_command, and passes the outcome
 * to reply. OsService reads its facts afresh on each call: the compile-time architecture,
 * /etc/os-release or uname, and the environment's locale. AppService answers from a PackageInfo
 * given to its constructor or taken at init. UnsupportedService builds its table per instance from
 * a fixed list of names for its service.
 */
#include "shell/services/info_services.hpp"

#include <sys/utsname.h>

#include <fstream>

#include "shell/services/args.hpp"

namespace tavrel::shell {

namespace {

// Chosen at compile time from the compiler's predefined macros. Any target not listed answers
// "unknown", and so does RISC-V unless __riscv_xlen is 64.
const char* arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

// The distribution's release (VERSION_ID), else the kernel's.
std::string os_version() {
  // If the file cannot be opened, the first getline fails, the loop never runs, and the answer
  // comes from uname.
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // A line shorter than the prefix compares unequal and is skipped. Keys that only begin alike,
    // such as "VERSION=", do not match because the '_' and '=' are part of the prefix.
    if (line.compare(0, 11, "VERSION_ID=") != 0) continue;
    std::string v = line.substr(11);
    // Only one matching pair of quotes is removed: "\"12\"" becomes "12". A lone or mismatched
    // quote stays in the value.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    // An empty value, such as VERSION_ID= or VERSION_ID="", keeps scanning the later lines and
    // then falls back on uname.
    if (!v.empty()) return v;
  }
  utsname u{};
  if (::uname(&u) == 0) return u.release;
  return "unknown";
}

}  // namespace

// Only the first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides; later ones are
// not consulted even when it gives nullopt. Trace: "en_US.UTF-8" is cut at '.' to "en_US", which
// becomes "en-US". "de_DE@euro" becomes "de-DE". "C.UTF-8" becomes "C", which gives nullopt.
std::optional<std::string> locale_from_env(const EnvLookup& env) {
  for (const char* key : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(key);
    if (!v || v->empty()) continue;
    std::string s = *v;
    // When there is neither '.' nor '@', find_first_of gives npos and substr keeps the whole
    // value.
    s = s.substr(0, s.find_first_of(".@"));
    // A value that starts with '.' or '@' is empty after the cut and also gives nullopt rather
    // than falling through to the next variable.
    if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
    for (auto& c : s)
      if (c == '_') c = '-';
    return s;
  }
  return std::nullopt;
}

const CommandTable<SyncHandler<OsService>>& OsService::table() {
  // Built once, on the first call, and shared by every instance. "platform" is an alias that runs
  // the same handler as "os_type".
  static const CommandTable<SyncHandler<OsService>> t("os", {
                                                                {"arch", &OsService::arch},
                                                                {"exe_extension", &OsService::exe_extension},
                                                                {"family", &OsService::family},
                                                                {"locale", &OsService::locale},
                                                                {"os_type", &OsService::os_type},
                                                                {"platform", &OsService::os_type},
                                                                {"version", &OsService::version},
                                                            });
  return t;
}

std::vector<std::string> OsService::commands() const { return table().names(); }

void OsService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                     Reply reply) {
  reply(run_command(*this, table(), command, Call{args, caller, scopes}));
}

Result<Json> OsService::arch(const Call&) { return Json(tavrel::shell::arch()); }
Result<Json> OsService::exe_extension(const Call&) { return Json(""); }
Result<Json> OsService::family(const Call&) { return Json("unix"); }
Result<Json> OsService::os_type(const Call&) { return Json("linux"); }
// Read on each call, so a changed /etc/os-release is seen without a restart.
Result<Json> OsService::version(const Call&) { return Json(os_version()); }
Result<Json> OsService::locale(const Call&) {
  auto l = locale_from_env(process_env);
  // No usable locale answers JSON null rather than an error.
  return l ? Json(*l) : Json(nullptr);
}

Result<void> AppService::init(ServiceEnv& env) {
  // A package given to the constructor is kept; the environment's package only fills an empty
  // slot. With neither, package_ stays empty and the identity commands fail.
  if (!package_ && env.package) package_ = *env.package;
  return {};
}

const CommandTable<SyncHandler<AppService>>& AppService::table() {
  static const CommandTable<SyncHandler<AppService>> t("app", {
                                                                  {"bundle_type", &AppService::bundle_type},
                                                                  {"identifier", &AppService::identifier},
                                                                  {"name", &AppService::product_name},
                                                                  {"shell_version", &AppService::shell_version},
                                                                  {"version", &AppService::version},
                                                              });
  return t;
}

std::vector<std::string> AppService::commands() const { return table().names(); }

void AppService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                      Reply reply) {
  reply(run_command(*this, table(), command, Call{args, caller, scopes}));
}

// Comes from the compile-time package::version, so it answers even without an application
// identity.
Result<Json> AppService::shell_version(const Call&) { return Json(std::string(tavrel::shell::shell_version)); }

namespace {
Error no_identity() { return make_error("app: no application identity"); }
}  // namespace

Result<Json> AppService::product_name(const Call&) {
  // Each of the four identity commands refuses with the same error when no package is known.
  if (!package_) return no_identity();
  return Json(package_->product_name);
}
Result<Json> AppService::version(const Call&) {
  if (!package_) return no_identity();
  return Json(package_->version);
}
Result<Json> AppService::identifier(const Call&) {
  if (!package_) return no_identity();
  return Json(package_->identifier);
}
Result<Json> AppService::bundle_type(const Call&) {
  if (!package_) return no_identity();
  return Json(package_->bundle_type);
}

namespace {

// The granted commands of each service this platform does not carry.
std::vector<std::string_view> unsupported_commands(std::string_view service) {
  // Any service name not listed below gets an empty list, so its table holds no commands.
  if (service == "event") return {"emit", "emit_to", "listen", "unlisten"};
  if (service == "resources") return {"close"};
  if (service == "image") return {"from_bytes", "from_path", "new", "rgba", "size"};
  if (service == "menu")
    return {"append",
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
            "text"};
  if (service == "tray")
    return {"get_by_id",
            "new",
            "remove_by_id",
            "set_icon",
            "set_icon_as_template",
            "set_menu",
            "set_show_menu_on_left_click",
            "set_temp_dir_path",
            "set_title",
            "set_tooltip",
            "set_visible"};
  return {};
}

}  // namespace

// name_ is declared before table_, so it is already moved in when table_ reads it. Reordering the
// fields would hand the table a moved-from string. The handler list is empty; the names go in as
// the table's third argument.
UnsupportedService::UnsupportedService(std::string name)
    : name_(std::move(name)), table_(name_, {}, unsupported_commands(name_)) {}

void UnsupportedService::call(const std::string& command, const Json& args, const Caller& caller,
                              const CallScopes& scopes, Reply reply) {
  reply(run_command(*this, table_, command, Call{args, caller, scopes}));
}

}  // namespace tavrel::shell
