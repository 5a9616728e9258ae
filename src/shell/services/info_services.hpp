#pragma once
// Read-only facts for pages: the OS ("os|...") and the application's identity
// ("app|..."); and the services whose granted commands this platform does not
// carry, which answer "not supported on this platform".
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/context.hpp"
#include "shell/core/service.hpp"
#include "shell/services/command_table.hpp"
#include "shell/services/dirs.hpp"
#include "tavrel_package.hpp"

namespace tavrel::shell {

inline constexpr std::string_view shell_version = package::version;

class OsService final : public Service {
 public:
  std::string name() const override { return "os"; }
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

 private:
  static const CommandTable<SyncHandler<OsService>>& table();
  Result<Json> arch(const Call&);
  Result<Json> exe_extension(const Call&);
  Result<Json> family(const Call&);
  Result<Json> locale(const Call&);
  Result<Json> os_type(const Call&);
  Result<Json> version(const Call&);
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
  std::vector<std::string> commands() const override;

 private:
  static const CommandTable<SyncHandler<AppService>>& table();
  Result<Json> shell_version(const Call&);
  Result<Json> product_name(const Call&);
  Result<Json> version(const Call&);
  Result<Json> identifier(const Call&);
  Result<Json> bundle_type(const Call&);
  std::optional<PackageInfo> package_;
};

// A service none of whose granted commands this platform carries: "event",
// "resources", "image", "menu", "tray".
class UnsupportedService final : public Service {
 public:
  explicit UnsupportedService(std::string name);
  std::string name() const override { return name_; }
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override { return table_.names(); }

 private:
  using Handler = SyncHandler<UnsupportedService>;
  std::string name_;
  CommandTable<Handler> table_;
};

}  // namespace tavrel::shell
