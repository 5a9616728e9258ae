/*
 * Checks the compiled-in grant table and the check_call decision built on it. The first tests read
 * tavrel::grant_table() directly: which service|command keys are allowed, for which windows and
 * origin, and which numbered command scopes and per-service scopes they carry. The rest ask
 * check_call whether a call from a window label and page is allowed, and which scope sets it hands
 * over. Some use the built-in grants through the shared grants() fixture, others small hand-made
 * tables. check_call takes a CompiledGrants, so every hand-made table goes through compile_grants
 * first, where bad patterns and unknown scope numbers are caught.
 */
#include <gtest/gtest.h>

#include <set>

#include "lib/grants_table.hpp"

using namespace tavrel::shell;

namespace {

// Built once, on first use, and shared by every test after that. A build error throws, so the
// tests that use it fail with the builder's message instead of running against an empty table.
const CompiledGrants& grants() {
  static const CompiledGrants g = [] {
    auto r = tavrel::build_grants();
    if (!r) throw std::runtime_error(r.error().message);
    return std::move(r.value());
  }();
  return g;
}

TEST(GrantTable, HoldsTheGrantedCommandsOfEveryService) {
  const GrantTable t = tavrel::grant_table();
  std::set<std::string> services;
  // Keys are "service|command"; the text before the first bar gives the service.
  for (const auto& [name, entries] : t.allowed) {
    services.insert(name.substr(0, name.find('|')));
    ASSERT_FALSE(entries.empty()) << name;
    for (const auto& e : entries) {
      // Every entry names exactly the windows 'main' and 'tab-*', has no webview filter, and
      // admits the app's own origin only.
      EXPECT_EQ(e.windows, (std::vector<std::string>{"main", "tab-*"})) << name;
      EXPECT_TRUE(e.webviews.empty()) << name;
      EXPECT_EQ(e.origin, OriginKind::Local) << name;
    }
  }
  // Exactly 123 keys, so adding or dropping a grant changes this count.
  EXPECT_EQ(t.allowed.size(), 123u);
  EXPECT_EQ(services, (std::set<std::string>{"app", "event", "fs", "image", "menu", "opener", "os", "path", "resources",
                                             "shell", "sql", "tray", "webview", "window"}));
  EXPECT_TRUE(t.denied.empty());
  // The commands in the first list must stay granted, and those in the second list must stay
  // absent.
  for (const char* used :
       {"sql|load", "sql|execute", "sql|execute_batch", "sql|select", "sql|close", "fs|exists", "fs|mkdir", "fs|remove",
        "path|resolve_directory", "webview|create_webview_window", "window|set_fullscreen", "shell|open"})
    EXPECT_TRUE(t.allowed.count(used)) << used;
  for (const char* never : {"window|close", "window|set_title", "window|minimize", "window|maximize", "shell|execute",
                            "os|hostname", "fs|stat", "fs|lstat", "fs|size", "fs|open", "fs|watch", "opener|open_path"})
    EXPECT_FALSE(t.allowed.count(never)) << never;
}

TEST(GrantTable, CommandAndServiceScopes) {
  const GrantTable t = tavrel::grant_table();
  ASSERT_EQ(t.command_scopes.size(), 3u);
  EXPECT_EQ(t.command_scopes.at(1).allow, (std::vector<Json>{{{"name", "bin/tavrel-services"}, {"sidecar", true}}}));
  EXPECT_EQ(t.command_scopes.at(2).allow, (std::vector<Json>{{{"path", "$DATA/*"}}}));
  EXPECT_EQ(t.command_scopes.at(3).allow, (std::vector<Json>{{{"path", "$DATA/*"}}}));
  for (const auto& [n, s] : t.command_scopes) EXPECT_TRUE(s.deny.empty()) << n;

  // Collects the scope numbers of all entries for one command, skipping entries with no scope.
  const auto scope_of = [&](const char* cmd) {
    std::set<std::uint64_t> numbers;
    for (const auto& e : t.allowed.at(cmd))
      if (e.scope) numbers.insert(*e.scope);
    return numbers;
  };
  EXPECT_EQ(scope_of("shell|spawn"), std::set<std::uint64_t>{1});
  EXPECT_EQ(scope_of("fs|exists"), std::set<std::uint64_t>{2});
  // A set of numbers hides how many entries carry one, so the entry count is checked separately.
  EXPECT_EQ(t.allowed.at("fs|exists").size(), 2u);
  EXPECT_EQ(t.allowed.at("fs|mkdir").size(), 2u);
  // The writing commands all share scope 3. The reading commands below carry no command scope, so
  // only the fs service scope limits them.
  for (const char* w : {"fs|copy_file", "fs|create", "fs|ftruncate", "fs|mkdir", "fs|remove", "fs|rename",
                        "fs|truncate", "fs|write", "fs|write_file", "fs|write_text_file"})
    EXPECT_EQ(scope_of(w), std::set<std::uint64_t>{3}) << w;
  for (const char* r : {"fs|read_dir", "fs|read_file", "fs|read_text_file", "sql|load", "shell|open"})
    EXPECT_TRUE(scope_of(r).empty()) << r;

  std::vector<std::string> fs_paths;
  for (const auto& v : t.service_scopes.at("fs").allow) fs_paths.push_back(v.at("path"));
  EXPECT_EQ(fs_paths, (std::vector<std::string>{"$DATA/*", "$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**",
                                                "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**",
                                                "$APPLOG", "$APPLOG/**"}));
  std::vector<std::string> urls;
  for (const auto& v : t.service_scopes.at("opener").allow) urls.push_back(v.at("url"));
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  // Only fs and opener have service scopes.
  EXPECT_EQ(t.service_scopes.size(), 2u);
}

TEST(GrantCheck, ByWindowLabelAndOrigin) {
  struct Case {
    const char* service;
    const char* command;
    const char* label;
    bool local;
    bool allowed;
  };
  // Each row holds service, command, window label, whether the page is the app's own, and the
  // expected outcome. Labels must match 'main' or 'tab-*' exactly and case-sensitively. No
  // built-in entry admits a page that is not local.
  const Case cases[] = {
      {"sql", "select", "main", true, true},
      {"sql", "select", "tab-", true, true},
      {"sql", "select", "tab-1700000000000", true, true},
      {"sql", "execute_batch", "main", true, true},
      {"sql", "execute_batch", "tab-1700000000000", true, true},
      {"sql", "execute_batch", "main", false, false},
      {"window", "set_fullscreen", "tab-1700000000000", true, true},
      {"webview", "create_webview_window", "tab-1700000000000", true, true},
      {"sql", "select", "TAB-1", true, false},
      {"sql", "select", "tab", true, false},
      {"sql", "select", "main2", true, false},
      {"sql", "select", "Main", true, false},
      {"sql", "select", "", true, false},
      {"sql", "select", "main", false, false},
      {"sql", "load", "tab-1", false, false},
      {"window", "close", "main", true, false},
      {"sql", "drop_everything", "main", true, false},
      {"nosuch", "load", "main", true, false},
  };
  for (const auto& c : cases) {
    // The local flag, not this URL, decides whether the page counts as the app's own. The URL only
    // matters for the patterns of remote entries.
    auto r = check_call(grants(), c.service, c.command, c.label, c.local, "https://example.org/");
    EXPECT_EQ(r.ok(), c.allowed) << c.service << "|" << c.command << " from " << c.label;
    // Every refusal has the same message form, whether the command or service is unknown or the
    // label or origin is wrong.
    if (!c.allowed && !r.ok()) {
      EXPECT_EQ(r.error().message, std::string("Command ") + c.service + "|" + c.command + " not allowed by ACL");
    }
  }
}

TEST(GrantCheck, HandsOverTheScopesOfTheMatchingEntries) {
  // fs|exists gets both its own scope 2 and the fs service scope with its 11 paths.
  auto exists = check_call(grants(), "fs", "exists", "main", true);
  ASSERT_TRUE(exists);
  ASSERT_NE(exists.value().command, nullptr);
  EXPECT_EQ(exists.value().command->allow, (std::vector<Json>{{{"path", "$DATA/*"}}}));
  ASSERT_NE(exists.value().service, nullptr);
  EXPECT_EQ(exists.value().service->allow.size(), 11u);

  // shell has no service scope, so spawn hands over a null service pointer. Any label matching
  // 'tab-*' is accepted.
  auto spawn = check_call(grants(), "shell", "spawn", "tab-9", true);
  ASSERT_TRUE(spawn);
  ASSERT_NE(spawn.value().command, nullptr);
  EXPECT_EQ(spawn.value().command->allow.at(0).at("name"), "bin/tavrel-services");
  EXPECT_EQ(spawn.value().service, nullptr);

  // read_file has no numbered scope, so its command pointer is null and only the service scope
  // applies.
  auto read = check_call(grants(), "fs", "read_file", "main", true);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().command, nullptr);
  EXPECT_NE(read.value().service, nullptr);

  auto open = check_call(grants(), "opener", "open_url", "main", true);
  ASSERT_TRUE(open);
  ASSERT_NE(open.value().service, nullptr);
  EXPECT_EQ(open.value().service->allow.size(), 4u);
}

// Sets only the window patterns and an optional scope number; the origin stays at GrantEntry's
// default.
GrantEntry local(std::vector<std::string> windows, std::optional<std::uint64_t> scope = {}) {
  GrantEntry e;
  e.windows = std::move(windows);
  e.scope = scope;
  return e;
}

TEST(GrantCheck, ScopeUnionComesOnlyFromEntriesThatMatched) {
  GrantTable t;
  t.command_scopes[1].allow = {Json{{"path", "/a"}}};
  t.command_scopes[2].allow = {Json{{"path", "/b"}}, Json{{"path", "/a"}}};
  // 'main' matches the first two entries (scopes 1 and 2), 'mx' only the second, and 'other' only
  // the unscoped third.
  t.allowed["x|y"] = {local({"main"}, 1), local({"m*"}, 2), local({"other"})};
  auto g = compile_grants(t);
  ASSERT_TRUE(g);
  auto main = check_call(g.value(), "x", "y", "main", true);
  ASSERT_TRUE(main);
  // For 'main', scope 1 gives '/a', then scope 2 gives '/b' and '/a' again. The repeat appears
  // once, in first-seen order.
  EXPECT_EQ(main.value().command->allow, (std::vector<Json>{{{"path", "/a"}}, {{"path", "/b"}}}));
  auto mx = check_call(g.value(), "x", "y", "mx", true);
  ASSERT_TRUE(mx);
  // Only scope 2 matched here, so its own order stands.
  EXPECT_EQ(mx.value().command->allow, (std::vector<Json>{{{"path", "/b"}}, {{"path", "/a"}}}));
  auto other = check_call(g.value(), "x", "y", "other", true);
  ASSERT_TRUE(other);
  // An entry that matched but has no scope gives a null pointer, not an empty set.
  EXPECT_EQ(other.value().command, nullptr);
}

TEST(GrantCheck, DenyTableWinsAndRemoteEntriesNeedARemotePage) {
  GrantTable t;
  t.allowed["x|denied"] = {local({"main"})};
  // The deny entry's window 'nobody' never matches 'main', yet the call is refused: a deny key for
  // the command wins regardless.
  t.denied["x|denied"] = {local({"nobody"})};
  GrantEntry remote = local({"main"});
  remote.origin = OriginKind::Remote;
  remote.remote_pattern = "https://partner.example/*";
  t.allowed["x|remote"] = {remote};
  auto g = compile_grants(t);
  ASSERT_TRUE(g);
  auto d = check_call(g.value(), "x", "denied", "main", true);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "Command x|denied not allowed by ACL");
  // A remote entry needs local=false and a URL that matches its remote_pattern. The app's own page
  // and another host are both refused.
  EXPECT_FALSE(check_call(g.value(), "x", "remote", "main", true, "tavrel://localhost/"));
  EXPECT_FALSE(check_call(g.value(), "x", "remote", "main", false, "https://other.example/"));
  EXPECT_TRUE(check_call(g.value(), "x", "remote", "main", false, "https://partner.example/p"));
}

TEST(GrantCheck, BadPatternOrUnknownScopeFailsTheBuild) {
  GrantTable bad_window;
  // One pattern that does not parse fails the whole build, and the message names it.
  bad_window.allowed["x|y"] = {local({"main", "tab-["})};
  auto a = compile_grants(bad_window);
  ASSERT_FALSE(a);
  EXPECT_NE(a.error().message.find("tab-["), std::string::npos);

  GrantTable bad_deny;
  bad_deny.denied["x|y"] = {local({"[z-a]"})};
  EXPECT_FALSE(compile_grants(bad_deny));

  GrantTable bad_scope;
  // There is no command scope 7, so the build fails.
  bad_scope.allowed["x|y"] = {local({"main"}, 7)};
  EXPECT_FALSE(compile_grants(bad_scope));
}

}  // namespace
