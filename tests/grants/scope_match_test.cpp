/*
 * Tests scopes_allow, which decides whether a text passes the command and service scope sets
 * handed over for one call. A path_of callback takes the pattern out of each entry, so entries of
 * any other shape are ignored. Any matching or unreadable deny in either set refuses the text.
 * Otherwise one matching allow, in either set, is needed. Every pattern compiles in the mode
 * passed in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/grants/grants.hpp"
#include "shell/grants/scope_match.hpp"

using namespace tavrel::shell;

namespace {

// Entries as the fs service writes them: {"path": pattern}; anything else says nothing.
std::optional<std::string> path_of(const Json& e) {
  if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) return std::nullopt;
  return e["path"].get<std::string>();
}

// Wraps each string as {"path": p} in the allow or the deny list.
ScopeSet set(std::vector<std::string> allow, std::vector<std::string> deny = {}) {
  ScopeSet s;
  for (auto& p : allow) s.allow.push_back(Json{{"path", p}});
  for (auto& p : deny) s.deny.push_back(Json{{"path", p}});
  return s;
}

TEST(ScopeMatch, DenyInEitherSetWinsAndSomeAllowMustMatch) {
  const ScopeSet data = set({"/d/**"});
  const ScopeSet no_secret = set({}, {"/d/secret/**"});
  const ScopeSet broken_deny = set({"/d/**"}, {"/d/[unclosed"});
  const ScopeSet broken_allow = set({"/d/[unclosed", "/e/*"});
  const ScopeSet odd_entries = [] {
    ScopeSet s;
    // A bare string, a "url" key and a number give path_of nothing, so no allow entry counts.
    s.allow = {Json("/d/**"), Json{{"url", "/d/**"}}, Json(7)};
    s.deny = {Json("/d/**")};
    return s;
  }();
  const struct {
    const char* what;
    CallScopes scopes;
    const char* text;
    bool allowed;
  } cases[] = {
      {"no scopes", {}, "/d/a", false},
      {"command allows", {&data, nullptr}, "/d/a/b", true},
      {"service allows", {nullptr, &data}, "/d/a", true},
      {"outside the pattern", {&data, nullptr}, "/e/a", false},
      {"service denies what the command allows", {&data, &no_secret}, "/d/secret/k", false},
      {"deny elsewhere leaves the rest", {&data, &no_secret}, "/d/open/k", true},
      {"a deny pattern that cannot be read refuses", {&broken_deny, nullptr}, "/d/a", false},
      {"an allow pattern that cannot be read allows nothing", {&broken_allow, nullptr}, "/d/a", false},
      {"and the others still count", {&broken_allow, nullptr}, "/e/a", true},
      {"entries without a path say nothing", {&odd_entries, nullptr}, "/d/a", false},
  };
  // The case name is printed when a row fails.
  for (const auto& c : cases) EXPECT_EQ(scopes_allow(c.scopes, c.text, GlobMode::Path, path_of), c.allowed) << c.what;
}

TEST(ScopeMatch, ModeDecidesWhetherStarCrossesFolders) {
  const ScopeSet s = set({"/d/*"});
  EXPECT_FALSE(scopes_allow({&s, nullptr}, "/d/a/b", GlobMode::Path, path_of));
  // For the same pattern and text, Label mode lets '*' cross the '/'.
  EXPECT_TRUE(scopes_allow({&s, nullptr}, "/d/a/b", GlobMode::Label, path_of));
}

}  // namespace
