/*
 * Builds a form of the grant table that can be queried, and checks calls against it.
 * compile_grants compiles every window, web-view and remote pattern and keeps denied commands as a
 * bare set of names. For each allowed command it also merges the ScopeSet of every non-empty
 * subset of that command's scope numbers. check_call finds the command by its "service|command"
 * key, collects the scope numbers of the entries whose origin and label match, and looks up the
 * merged set for them. The pointers it returns point into the CompiledGrants, which must outlive
 * them.
 */
#include "shell/grants/grants_check.hpp"

#include <algorithm>

namespace tavrel::shell {

std::string full_command_name(std::string_view service, std::string_view command) {
  std::string name(service);
  name += '|';
  name.append(command);
  return name;
}

std::string acl_rejection_message(std::string_view full_name) {
  std::string text = "Command ";
  text.append(full_name);
  text += " not allowed by ACL";
  return text;
}

namespace {

Result<std::vector<Glob>> compile_all(const std::vector<std::string>& patterns) {
  std::vector<Glob> out;
  for (const auto& p : patterns) {
    auto g = Glob::compile(p);
    // The first pattern that fails aborts the build, and its error is passed on unchanged.
    if (!g) return g.error();
    out.push_back(std::move(g.value()));
  }
  return out;
}

Result<CompiledEntry> compile_entry(const GrantEntry& e) {
  CompiledEntry out;
  auto windows = compile_all(e.windows);
  if (!windows) return windows.error();
  auto webviews = compile_all(e.webviews);
  if (!webviews) return webviews.error();
  out.windows = std::move(windows.value());
  out.webviews = std::move(webviews.value());
  out.origin = e.origin;
  // A Local entry leaves remote empty; check_call turns down non-local pages for it through the
  // origin field alone.
  if (e.origin == OriginKind::Remote) {
    auto remote = Glob::compile(e.remote_pattern);
    if (!remote) return remote.error();
    out.remote = std::move(remote.value());
  }
  out.scope = e.scope;
  return out;
}

void append_unique(std::vector<Json>& into, const std::vector<Json>& from) {
  for (const auto& v : from)
    if (std::find(into.begin(), into.end(), v) == into.end()) into.push_back(v);
}

}  // namespace

Result<CompiledGrants> compile_grants(const GrantTable& table) {
  CompiledGrants out;
  for (const auto& [name, entries] : table.denied) {
    for (const auto& e : entries) {
      auto compiled = compile_entry(e);
      // Denied entries are compiled only to catch bad patterns. Only the name goes into denied, so
      // one denial refuses the command for every window and origin.
      if (!compiled) return compiled.error();
    }
    out.denied.insert(name);
  }
  for (const auto& [name, entries] : table.allowed) {
    CompiledCommand cmd;
    std::vector<std::uint64_t> numbers;
    for (const auto& e : entries) {
      auto compiled = compile_entry(e);
      if (!compiled) return compiled.error();
      if (e.scope) {
        if (!table.command_scopes.count(*e.scope))
          return make_error("grant of " + name + " names unknown scope " + std::to_string(*e.scope));
        // numbers holds each distinct scope number once.
        if (std::find(numbers.begin(), numbers.end(), *e.scope) == numbers.end()) numbers.push_back(*e.scope);
      }
      cmd.entries.push_back(std::move(compiled.value()));
    }
    // Sorting makes every subset key ascending, the same order check_call puts its numbers in
    // before the lookup.
    std::sort(numbers.begin(), numbers.end());
    // Every subset of the command's scope numbers can come out of a check;
    // a command carries one or two numbers, so this stays tiny.
    if (numbers.size() > 16) return make_error("grant of " + name + " carries too many scopes");
    // Example: numbers {3,7} gives masks 1, 2 and 3, with keys {3}, {7} and {3,7}; the last merges
    // the allow and deny lists of both scopes. The empty set gets no key because check_call skips
    // the lookup when it collected no number.
    for (std::uint32_t mask = 1; mask < (1u << numbers.size()); ++mask) {
      std::vector<std::uint64_t> key;
      ScopeSet merged;
      for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (!(mask & (1u << k))) continue;
        key.push_back(numbers[k]);
        const ScopeSet& s = table.command_scopes.at(numbers[k]);
        append_unique(merged.allow, s.allow);
        append_unique(merged.deny, s.deny);
      }
      cmd.scope_unions.emplace(std::move(key), std::move(merged));
    }
    out.allowed.emplace(name, std::move(cmd));
  }
  // Service scopes are copied as they are, because no scope number refers to them.
  for (const auto& [service, scopes] : table.service_scopes) out.service_scopes.emplace(service, scopes);
  return out;
}

Result<CallScopes> check_call(const CompiledGrants& grants, std::string_view service, std::string_view command,
                              std::string_view window_label, bool local_origin, std::string_view page_url) {
  const std::string full = full_command_name(service, command);
  // A denial refuses the call before any allowed entry is looked at.
  if (grants.denied.count(full)) return make_error(acl_rejection_message(full));
  const auto it = grants.allowed.find(full);
  if (it == grants.allowed.end()) return make_error(acl_rejection_message(full));

  bool any = false;
  std::vector<std::uint64_t> numbers;
  for (const auto& e : it->second.entries) {
    // A remote entry needs a non-local page whose address matches its pattern, so a local page
    // never satisfies it.
    const bool origin_ok =
        e.origin == OriginKind::Local ? local_origin : (!local_origin && e.remote && e.remote->matches(page_url));
    if (!origin_ok) continue;
    const auto label_matches = [&](const Glob& g) { return g.matches(window_label); };
    // An entry with no web-view and no window patterns never matches, because none_of over an
    // empty list is true.
    if (std::none_of(e.webviews.begin(), e.webviews.end(), label_matches) &&
        std::none_of(e.windows.begin(), e.windows.end(), label_matches))
      continue;
    any = true;
    if (e.scope && std::find(numbers.begin(), numbers.end(), *e.scope) == numbers.end()) numbers.push_back(*e.scope);
  }
  // A call whose every entry fails on origin or label gets the same message as an unknown command.
  if (!any) return make_error(acl_rejection_message(full));

  CallScopes scopes;
  if (!numbers.empty()) {
    std::sort(numbers.begin(), numbers.end());
    // at cannot miss here: numbers is a subset of this command's scope numbers, and compile_grants
    // built a key for every such subset.
    scopes.command = &it->second.scope_unions.at(numbers);
  }
  // The transparent less<> lets the string_view key look up the map without building a
  // std::string.
  if (const auto s = grants.service_scopes.find(service); s != grants.service_scopes.end()) scopes.service = &s->second;
  return scopes;
}

}  // namespace tavrel::shell
