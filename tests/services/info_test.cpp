/*
 * Checks the service registries and the small services that answer fixed facts: the order of names
 * from make_host_services and make_shell_services, that every listed service initialises when
 * ServiceEnv holds only a package identity, that AppService returns its PackageInfo fields, that
 * OsService reports Linux facts and derives a locale from environment variables, and that
 * UnsupportedService refuses commands with a fixed message.
 */
#include <gtest/gtest.h>

#include <map>

#include "call.hpp"
#include "shell/services/info_services.hpp"
#include "shell/services/services.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;

namespace {

TEST(Services, RegisteredInOrder) {
  std::vector<std::string> host, shell;
  for (const auto& s : make_host_services()) host.push_back(s->name());
  for (const auto& s : make_shell_services()) shell.push_back(s->name());
  // The expected vectors are compared whole, so an added, removed or reordered service fails this
  // test.
  EXPECT_EQ(host, (std::vector<std::string>{"sql", "shell", "opener", "fs", "os"}));
  EXPECT_EQ(shell, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                             "tray"}));
}

TEST(Services, AllInitialiseWithTheAppIdentity) {
  PackageInfo package{"tavrel", "tavrel", "3.1.0", "Real Time Scoring", "org.example.tavrel", "", "deb"};
  ServiceEnv env;
  env.package = &package;
  // The streamed name labels which service failed to initialise.
  for (auto& s : make_host_services()) EXPECT_TRUE(s->init(env)) << s->name();
  for (auto& s : make_shell_services()) EXPECT_TRUE(s->init(env)) << s->name();
}

TEST(AppService, AnswersTheIdentity) {
  AppService app(PackageInfo{"tavrel", "tavrel", "3.1.0", "Real Time Scoring", "org.example.tavrel", "", "MSI"});
  EXPECT_EQ(call(app, "name", {}).value(), "tavrel");
  EXPECT_EQ(call(app, "version", {}).value(), "3.1.0");
  EXPECT_EQ(call(app, "identifier", {}).value(), "org.example.tavrel");
  EXPECT_EQ(call(app, "bundle_type", {}).value(), "MSI");
  EXPECT_TRUE(call(app, "shell_version", {}).value().is_string());
}

TEST(OsService, AnswersFacts) {
  OsService os;
  EXPECT_EQ(call(os, "platform", {}).value(), "linux");
  EXPECT_EQ(call(os, "family", {}).value(), "unix");
  // On this platform the executable extension is the empty string, not a missing value.
  EXPECT_EQ(call(os, "exe_extension", {}).value(), "");
  EXPECT_FALSE(call(os, "version", {}).value().get<std::string>().empty());
  // The hostname call is expected to fail here, so the result converts to false.
  EXPECT_FALSE(call(os, "hostname", {}));

  const auto env = [](std::map<std::string, std::string> m) {
    return EnvLookup([m](const std::string& k) -> std::optional<std::string> {
      auto it = m.find(k);
      if (it == m.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(locale_from_env(env({{"LANG", "id_ID.UTF-8"}})), "id-ID");
  // LC_ALL outranks LANG, and the result drops both the codeset and the "@euro" modifier while the
  // underscore becomes a hyphen.
  EXPECT_EQ(locale_from_env(env({{"LANG", "id_ID.UTF-8"}, {"LC_ALL", "en_US@euro"}})), "en-US");
  // The C locale gives no locale at all, the same as an empty environment.
  EXPECT_EQ(locale_from_env(env({{"LANG", "C.UTF-8"}})), std::nullopt);
  EXPECT_EQ(locale_from_env(env({})), std::nullopt);
}

TEST(UnsupportedService, SaysSo) {
  UnsupportedService menu("menu");
  auto r = call(menu, "popup", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not supported on this platform");
}

}  // namespace
