#pragma once
// Whether a call's scopes let it touch one text (a path, an address): in both
// the command's and the service's scope set, a deny entry that matches, or
// whose pattern cannot be read, refuses; some allow entry must match.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/json.hpp"
#include "shell/core/service.hpp"
#include "shell/grants/glob.hpp"

namespace tavrel::shell {

// The glob pattern a scope entry holds; nullopt for an entry that says
// nothing about this kind of text.
using ScopePattern = std::function<std::optional<std::string>(const Json& entry)>;

bool scopes_allow(const CallScopes& scopes, std::string_view text, GlobMode mode, const ScopePattern& pattern_of);

}  // namespace tavrel::shell
