/*
 * Drives BridgeRouter::route with stub services, a stub grant authority and a stub command
 * dispatcher, and checks that each routed call gets exactly one answer. A name with a bar goes
 * through the grants and then to the named service, and a name without one goes to the dispatcher.
 * ProbeService counts its calls in the Fixture's counter and answers, throws, or answers and then
 * throws. ProbeGrants refuses only the service "locked", and Answers records every reply the
 * router hands back, so a second answer would show up as a second entry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/core/router.hpp"

using namespace tavrel::shell;

namespace {

// A service whose call does what the case asks: answer, throw, or both.
class ProbeService final : public Service {
 public:
  enum class Does { Answer, Throw, AnswerThenThrow };
  ProbeService(std::string name, Does does, int* calls) : name_(std::move(name)), does_(does), calls_(calls) {}
  std::string name() const override { return name_; }
  // The reply echoes the command and args it was given, so tests can see exactly what the router
  // passed on. AnswerThenThrow replies first and then throws, which checks that the later throw
  // does not produce a second answer.
  void call(const std::string& command, const Json& args, const Caller&, const CallScopes&, Reply reply) override {
    ++*calls_;
    if (does_ != Does::Throw) reply(Json{{"command", command}, {"args", args}});
    if (does_ != Does::Answer) throw std::runtime_error("probe service broke");
  }

 private:
  std::string name_;
  Does does_;
  // Points at Fixture::calls and is not owned. calls is declared before router in Fixture, so it
  // outlives the router and the services that write to it.
  int* calls_;
};

// Grants every command of every service but those of "locked".
class ProbeGrants final : public GrantAuthority {
 public:
  Result<CallScopes> check(std::string_view service, std::string_view command, const Caller&) const override {
    // The message text is what the route tests expect word for word, e.g. "Command locked|go not
    // allowed by ACL".
    if (service == "locked") return make_error("Command locked|" + std::string(command) + " not allowed by ACL");
    return CallScopes{};
  }
};

struct Answers {
  std::vector<Result<Json>> seen;
  // Each call appends rather than overwrites, so seen.size() counts how many times the router
  // answered.
  Reply reply() {
    return [this](Result<Json> r) { seen.push_back(std::move(r)); };
  }
};

struct Fixture {
  int calls = 0;
  std::unique_ptr<BridgeRouter> router;

  explicit Fixture(bool with_grants = true) {
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<ProbeService>("plain", ProbeService::Does::Answer, &calls));
    services.push_back(std::make_unique<ProbeService>("broken", ProbeService::Does::Throw, &calls));
    services.push_back(std::make_unique<ProbeService>("late", ProbeService::Does::AnswerThenThrow, &calls));
    services.push_back(std::make_unique<ProbeService>("locked", ProbeService::Does::Answer, &calls));
    // "echo" returns its args, "explode" throws, and every other name yields nullopt, which the
    // route test expects to come back as "command missing not found".
    CommandDispatcher dispatch = [](std::string_view name, const Json& args) -> std::optional<Json> {
      if (name == "echo") return args;
      if (name == "explode") throw std::runtime_error("dispatcher broke");
      return std::nullopt;
    };
    std::shared_ptr<const GrantAuthority> grants;
    // With with_grants false the authority stays null; WithoutGrantsNoServiceIsCalled expects
    // every service command to be refused then.
    if (with_grants) grants = std::make_shared<ProbeGrants>();
    router = std::make_unique<BridgeRouter>(dispatch, grants, std::move(services));
  }

  Answers route(const std::string& cmd, const Json& args = Json::object()) {
    Answers answers;
    // Every call comes from the same caller, "main" at the app's own origin.
    router->route(cmd, args, Caller{"main", "tavrel://localhost/"}, answers.reply());
    return answers;
  }
};

TEST(BridgeRouterRoute, EveryCallAnswersExactlyOnce) {
  const struct {
    std::string cmd;
    int service_calls;
    std::string error;  // empty: answered with a value
  } cases[] = {
      {"plain|go", 1, ""},
      {"broken|go", 1, "probe service broke"},
      // The answer given before the throw is the one the page gets.
      {"late|go", 1, ""},
      {"ghost|go", 0, "service ghost not found"},
      {"locked|go", 0, "Command locked|go not allowed by ACL"},
      {"echo", 0, ""},
      {"explode", 0, "dispatcher broke"},
      {"missing", 0, "command missing not found"},
  };
  for (const auto& c : cases) {
    // A fresh Fixture per case keeps calls counting only that case's service calls.
    Fixture f;
    const Answers answers = f.route(c.cmd, {{"n", 1}});
    ASSERT_EQ(answers.seen.size(), 1u) << c.cmd;
    EXPECT_EQ(f.calls, c.service_calls) << c.cmd;
    const Result<Json>& answer = answers.seen.front();
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << c.cmd << ": " << answer.error().message;
    } else {
      ASSERT_FALSE(answer) << c.cmd;
      EXPECT_EQ(answer.error().message, c.error) << c.cmd;
    }
  }
}

TEST(BridgeRouterRoute, ServiceGetsItsOwnCommandAndArguments) {
  Fixture f;
  // Everything after the first bar reaches the service, so "plain|a|b" hands it the command "a|b".
  const Answers answers = f.route("plain|a|b", {{"n", 2}});
  ASSERT_EQ(answers.seen.size(), 1u);
  ASSERT_TRUE(answers.seen.front());
  EXPECT_EQ(answers.seen.front().value(), (Json{{"command", "a|b"}, {"args", {{"n", 2}}}}));
  EXPECT_EQ(f.route("echo", {{"n", 3}}).seen.front().value(), (Json{{"n", 3}}));
}

TEST(BridgeRouterRoute, WithoutGrantsNoServiceIsCalled) {
  Fixture f(false);
  const Answers answers = f.route("plain|go");
  ASSERT_EQ(answers.seen.size(), 1u);
  ASSERT_FALSE(answers.seen.front());
  EXPECT_EQ(answers.seen.front().error().message, "Command plain|go not allowed by ACL");
  // The refusal happens before the service runs, so the counter stays at zero.
  EXPECT_EQ(f.calls, 0);
}

}  // namespace
