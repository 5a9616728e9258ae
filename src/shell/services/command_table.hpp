#pragma once
// One service's commands, each name declared once: the handler that answers
// it, or the granted names this platform does not carry. A service finds a
// call's handler here; nothing else compares command names.
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/result.hpp"
#include "shell/core/service.hpp"
#include "shell/services/args.hpp"

namespace tavrel::shell {

// What a handler is given of one call.
struct Call {
  const Json& args;
  const Caller& caller;
  const CallScopes& scopes;
};

template <class Handler>
class CommandTable {
 public:
  struct Command {
    std::string_view name;
    Handler handler;
  };

  CommandTable(std::string service, std::vector<Command> commands, std::vector<std::string_view> unsupported = {})
      : service_(std::move(service)), commands_(std::move(commands)), unsupported_(std::move(unsupported)) {}

  // The handler, else the error the page gets: "not supported on this
  // platform" for a name without one, "unknown command s|c" for any other.
  Result<Handler> find(std::string_view command) const {
    for (const auto& c : commands_)
      if (c.name == command) return c.handler;
    for (const auto& name : unsupported_)
      if (name == command) return args::not_supported();
    return args::unknown_command(service_, std::string(command));
  }

  // Every name the service answers, unsupported ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : commands_) out.emplace_back(c.name);
    for (const auto& name : unsupported_) out.emplace_back(name);
    return out;
  }

 private:
  std::string service_;
  std::vector<Command> commands_;
  std::vector<std::string_view> unsupported_;
};

// A handler that answers with a value or an error, on the caller's thread.
template <class S>
using SyncHandler = Result<Json> (S::*)(const Call&);

template <class S>
Result<Json> run_command(S& service, const CommandTable<SyncHandler<S>>& table, std::string_view command,
                         const Call& call) {
  auto handler = table.find(command);
  if (!handler) return handler.error();
  return (service.*handler.value())(call);
}

// The answer of work that may throw: a throw becomes an error answer, so a
// call posted to another thread is still answered.
template <class F>
Result<Json> answer_of(F&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return make_error(e.what());
  } catch (...) {
    return make_error("unknown error");
  }
}

}  // namespace tavrel::shell
