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

#include "shell/grants.hpp"
#include "shell/result.hpp"
#include "shell/service.hpp"

namespace tavrel::shell {

enum class GlobMode {
  Label,  // '*' any run of characters, '?' one character
  Path,   // '*' and '?' stay within one folder level, '**' spans any depth
};

// A parsed glob pattern that must match the whole text, case-sensitively.
// Syntax: '*', '?', '[abc]', '[a-z]', '[!x]', and '\' to take the next
// character literally.
class Glob {
 public:
  static Result<Glob> compile(std::string_view pattern, GlobMode mode = GlobMode::Label);
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  enum class Kind { Literal, AnyOne, Star, DoubleStar, Class };
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    explicit Token(Kind k, char32_t c = 0) : kind(k), ch(c) {}
    Kind kind;
    char32_t ch = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };
  bool token_matches(const Token& t, char32_t c) const;

  std::string pattern_;
  GlobMode mode_ = GlobMode::Label;
  std::vector<Token> tokens_;
};

// Escapes glob syntax so that a literal text (a resolved folder) can be put
// in front of a pattern.
std::string glob_escape(std::string_view literal);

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
Result<CallScopes> check_call(const CompiledGrants& grants, std::string_view service,
                              std::string_view command, std::string_view window_label,
                              bool local_origin, std::string_view page_url = {});

}  // namespace tavrel::shell
