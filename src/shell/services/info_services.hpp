#pragma once
// Read-only facts for pages: the OS ("os|...") and the application's identity
// ("app|..."); and the services whose granted commands this platform does not
// carry, which answer "not supported on this platform".
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/context.hpp"
#include "shell/core/service.hpp"
#include "shell/services/dirs.hpp"
#include "tavrel_package.hpp"

namespace tavrel::shell {

inline constexpr std::string_view shell_version = package::version;

class OsService final : public Service {
 public:
  std::string name() const override { return "os"; }
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
};

// "en_US.UTF-8" -> "en-US"; nullopt for "C", "POSIX" or nothing set.
std::optional<std::string> locale_from_env(const EnvLookup& env);

class AppService final : public Service {
 public:
  AppService() = default;  // identity from the context at init
  explicit AppService(PackageInfo package) : package_(std::move(package)) {}
  std::string name() const override { return "app"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;

 private:
  std::optional<PackageInfo> package_;
};

class UnsupportedService final : public Service {
 public:
  explicit UnsupportedService(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;

 private:
  std::string name_;
};

}  // namespace tavrel::shell
