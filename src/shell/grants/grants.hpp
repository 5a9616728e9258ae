#pragma once
// Compiled-in permission grants: which windows and origins may call which
// service command, and the scopes handed to the call.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/json.hpp"

namespace tavrel::shell {

struct ScopeSet {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

enum class OriginKind { Local, Remote };

struct GrantEntry {
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
  OriginKind origin = OriginKind::Local;
  std::string remote_pattern;          // only for OriginKind::Remote
  std::optional<std::uint64_t> scope;  // command scope number
};

// Key: "service|command".
using GrantMap = std::map<std::string, std::vector<GrantEntry>>;

struct GrantTable {
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, ScopeSet> command_scopes;
  std::map<std::string, ScopeSet> service_scopes;
};

}  // namespace tavrel::shell
