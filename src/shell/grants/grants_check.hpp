#pragma once
// Checks a page's service call against the compiled-in grants and hands the
// call the scopes that go with it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"
#include "shell/core/service.hpp"
#include "shell/grants/glob.hpp"
#include "shell/grants/grants.hpp"

namespace tavrel::shell {

struct CompiledEntry {
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  OriginKind origin = OriginKind::Local;
  std::optional<Glob> remote;
  std::optional<std::uint64_t> scope;
};

struct CompiledCommand {
  std::vector<CompiledEntry> entries;
  // Union of the command scopes per set of scope numbers that matching
  // entries can bring together; built up front so checks never allocate.
  std::map<std::vector<std::uint64_t>, ScopeSet> scope_unions;
};

struct CompiledGrants {
  std::map<std::string, CompiledCommand, std::less<>> allowed;
  std::set<std::string, std::less<>> denied;
  std::map<std::string, ScopeSet, std::less<>> service_scopes;
};

// Parses every pattern of the table; the first one that fails to parse, or a
// scope number that names no scope, fails the whole build.
Result<CompiledGrants> compile_grants(const GrantTable& table);

std::string full_command_name(std::string_view service, std::string_view command);
std::string acl_rejection_message(std::string_view full_name);

// The calling window's web view carries the window's label, so web-view
// patterns are matched against it too. page_url is used only by entries for
// remote origins, which never match a page of the app's own origin.
// A null scope pointer in the answer stands for an empty ScopeSet.
Result<CallScopes> check_call(const CompiledGrants& grants, std::string_view service, std::string_view command,
                              std::string_view window_label, bool local_origin, std::string_view page_url = {});

}  // namespace tavrel::shell
