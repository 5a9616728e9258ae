#pragma once
// Routes one page call to an application command or a granted service command.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/context.hpp"
#include "shell/core/json.hpp"
#include "shell/core/service.hpp"

namespace tavrel::shell {

// Answers an application command, or nullopt when no command has that name.
using CommandDispatcher = std::function<std::optional<Json>(std::string_view name, const Json& args)>;

class BridgeRouter {
 public:
  BridgeRouter(CommandDispatcher dispatcher, std::shared_ptr<const GrantAuthority> grants,
               std::vector<std::unique_ptr<Service>> services);

  // Answers exactly once through reply (possibly from another thread).
  void route(const std::string& cmd, const Json& args, const Caller& caller, Reply reply) const;

  std::vector<Service*> services() const;

 private:
  CommandDispatcher dispatcher_;
  std::shared_ptr<const GrantAuthority> grants_;
  std::vector<std::unique_ptr<Service>> services_;
  std::map<std::string, Service*, std::less<>> by_name_;
};

}  // namespace tavrel::shell
