#pragma once
// Glob patterns over UTF-8 text: window labels, addresses and paths.
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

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

}  // namespace tavrel::shell
