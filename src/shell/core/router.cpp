/*
 * Routes one page call. A name without '|' goes to the application dispatcher: an exception
 * becomes an error answer, and nullopt becomes "not found". A "service|command" name must pass the
 * grants check and name a known service. The call is then handed over with a reply wrapped in
 * OnceReply, so the page gets one answer even if the service throws.
 */
#include "shell/core/router.hpp"

#include <atomic>
#include <exception>

#include "shell/core/bridge_protocol.hpp"

namespace tavrel::shell {
namespace {

class OnceReply {
 public:
  explicit OnceReply(Reply reply) : reply_(std::move(reply)) {}
  void answer(Result<Json> result) {
    // exchange lets only the first answer through, whichever thread delivers it; later answers are
    // dropped.
    if (done_.exchange(true)) return;
    reply_(std::move(result));
  }

 private:
  Reply reply_;
  std::atomic<bool> done_{false};
};

}  // namespace

BridgeRouter::BridgeRouter(CommandDispatcher dispatcher, std::shared_ptr<const GrantAuthority> grants,
                           std::vector<std::unique_ptr<Service>> services)
    : dispatcher_(std::move(dispatcher)), grants_(std::move(grants)), services_(std::move(services)) {
  // emplace keeps the first service of a given name. Since the builder lists application services
  // before the shell's, an application service hides a shell service with the same name.
  for (auto& s : services_) by_name_.emplace(s->name(), s.get());
}

std::vector<Service*> BridgeRouter::services() const {
  std::vector<Service*> out;
  for (auto& s : services_) out.push_back(s.get());
  return out;
}

void BridgeRouter::route(const std::string& cmd, const Json& args, const Caller& caller, Reply reply) const {
  const auto target = split_service_command(cmd);
  if (!target) {
    std::optional<Json> answer;
    try {
      // When no dispatcher is set, answer stays empty and the call is reported as not found.
      if (dispatcher_) answer = dispatcher_(cmd, args);
    } catch (const std::exception& e) {
      reply(make_error(e.what()));
      return;
    }
    if (!answer) {
      reply(make_error(command_not_found_message(cmd)));
      return;
    }
    reply(std::move(*answer));
    return;
  }

  const std::string service(target->service);
  const std::string command(target->command);
  // Without a grants authority, every service command is refused.
  if (!grants_) {
    reply(make_error("Command " + cmd + " not allowed by ACL"));
    return;
  }
  auto scopes = grants_->check(service, command, caller);
  if (!scopes) {
    reply(scopes.error());
    return;
  }
  auto it = by_name_.find(service);
  if (it == by_name_.end()) {
    reply(make_error("service " + service + " not found"));
    return;
  }
  // A page waits for exactly one answer: a service that throws still gives one.
  auto once = std::make_shared<OnceReply>(std::move(reply));
  try {
    it->second->call(command, args, caller, scopes.value(), [once](Result<Json> r) { once->answer(std::move(r)); });
  } catch (const std::exception& e) {
    // If the service already answered before throwing, OnceReply drops this error.
    once->answer(make_error(e.what()));
  }
}

}  // namespace tavrel::shell
