/*
 * For the command set and then the service set, a deny pattern that matches or fails to compile
 * refuses at once. An allow match in either set lets the text through. Patterns are compiled again
 * on each call.
 */
#include "shell/grants/scope_match.hpp"

#include <vector>

#include "shell/grants/grants.hpp"

namespace tavrel::shell {
namespace {

enum class Hit { None, Match, Broken };

Hit any_matches(const std::vector<Json>& entries, std::string_view text, GlobMode mode,
                const ScopePattern& pattern_of) {
  Hit hit = Hit::None;
  for (const auto& e : entries) {
    const auto pattern = pattern_of(e);
    if (!pattern) continue;
    auto glob = Glob::compile(*pattern, mode);
    if (!glob) {
      hit = Hit::Broken;
      continue;
    }
    if (glob.value().matches(text)) return Hit::Match;
  }
  return hit;
}

}  // namespace

bool scopes_allow(const CallScopes& scopes, std::string_view text, GlobMode mode, const ScopePattern& pattern_of) {
  bool allowed = false;
  for (const ScopeSet* s : {scopes.command, scopes.service}) {
    if (!s) continue;
    // A deny pattern that cannot be read refuses rather than lets through.
    if (any_matches(s->deny, text, mode, pattern_of) != Hit::None) return false;
    if (any_matches(s->allow, text, mode, pattern_of) == Hit::Match) allowed = true;
  }
  // With both pointers null, or with no allow pattern matching, the answer is false.
  return allowed;
}

}  // namespace tavrel::shell
