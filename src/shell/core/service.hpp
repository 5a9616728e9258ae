#pragma once
// A platform service reached from pages as "<name>|<command>".
#include <functional>
#include <string>
#include <vector>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace tavrel::shell {

struct ScopeSet;
class WindowHost;
struct PackageInfo;

// Who is calling: the window's label and the page's address at the time of the call.
struct Caller {
  std::string window_label;
  std::string page_url;
};

// What the grants allow this call to touch (command scope, then the service's own).
struct CallScopes {
  const ScopeSet* command = nullptr;
  const ScopeSet* service = nullptr;
};

// Called exactly once, from any thread; the bridge moves the answer to the main thread.
using Reply = std::function<void(Result<Json>)>;

// What a service may use of the shell once the application is built.
struct ServiceEnv {
  WindowHost* windows = nullptr;         // null in tests without a window layer
  const PackageInfo* package = nullptr;  // identity; names the app's own folders
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  // Runs while the application is built, before any window exists.
  virtual Result<void> init(ServiceEnv&) { return {}; }
  virtual void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                    Reply reply) = 0;
  // The names of the service's command table, those it does not carry here included.
  virtual std::vector<std::string> commands() const { return {}; }
};

}  // namespace tavrel::shell
