#include "shell/services/info_services.hpp"

#include <sys/utsname.h>

#include <fstream>

#include "shell/services/args.hpp"

namespace tavrel::shell {

namespace {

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
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 11, "VERSION_ID=") != 0) continue;
    std::string v = line.substr(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (!v.empty()) return v;
  }
  utsname u{};
  if (::uname(&u) == 0) return u.release;
  return "unknown";
}

}  // namespace

std::optional<std::string> locale_from_env(const EnvLookup& env) {
  for (const char* key : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(key);
    if (!v || v->empty()) continue;
    std::string s = *v;
    s = s.substr(0, s.find_first_of(".@"));
    if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
    for (auto& c : s)
      if (c == '_') c = '-';
    return s;
  }
  return std::nullopt;
}

void OsService::call(const std::string& command, const Json&, const Caller&, const CallScopes&, Reply reply) {
  if (command == "arch") return reply(Json(arch()));
  if (command == "exe_extension") return reply(Json(""));
  if (command == "family") return reply(Json("unix"));
  if (command == "os_type" || command == "platform") return reply(Json("linux"));
  if (command == "version") return reply(Json(os_version()));
  if (command == "locale") {
    auto l = locale_from_env(process_env);
    return reply(l ? Json(*l) : Json(nullptr));
  }
  reply(args::unknown_command(name(), command));
}

Result<void> AppService::init(ServiceEnv& env) {
  if (!package_ && env.package) package_ = *env.package;
  return {};
}

void AppService::call(const std::string& command, const Json&, const Caller&, const CallScopes&, Reply reply) {
  if (command == "shell_version") return reply(Json(std::string(shell_version)));
  if (!package_) return reply(make_error("app: no application identity"));
  if (command == "name") return reply(Json(package_->product_name));
  if (command == "version") return reply(Json(package_->version));
  if (command == "identifier") return reply(Json(package_->identifier));
  if (command == "bundle_type") return reply(Json(package_->bundle_type));
  reply(args::unknown_command(name(), command));
}

void UnsupportedService::call(const std::string&, const Json&, const Caller&, const CallScopes&, Reply reply) {
  reply(args::not_supported());
}

}  // namespace tavrel::shell
