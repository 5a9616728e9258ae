/*
 * Compiles glob patterns into token lists and matches whole texts against them. compile decodes
 * the pattern to code points and refuses ill-formed UTF-8. It then turns escapes, runs of '*',
 * '?', bracket classes and literals into tokens. matches decodes the text the same way and runs a
 * table from the last token back to the first, keeping only two rows. The mode given at compile
 * time decides whether '/' stops '*', '?' and classes.
 */
#include "shell/grants/glob.hpp"

#include <algorithm>

#include "shell/core/utf8.hpp"

namespace tavrel::shell {
namespace {

// Bytes that are not valid UTF-8 become code points above Unicode's range, so
// they match '?' and '*' but never a literal or a class.
constexpr char32_t kInvalidBase = 0x110000;

// Each ill-formed byte becomes its own code point, kInvalidBase plus the byte value, so decoding a
// text never fails; only a caller that passes valid learns that a byte was ill-formed.
std::vector<char32_t> decode(std::string_view s, bool* valid = nullptr) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  if (valid) *valid = true;
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Sequence seq = utf8::next(s, i);
    if (!seq.valid) {
      if (valid) *valid = false;
      out.push_back(kInvalidBase + static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    out.push_back(seq.code_point);
    i += seq.length;
  }
  return out;
}

Error pattern_error(std::string_view pattern, std::string_view why) {
  std::string text = "invalid glob pattern \"";
  text.append(pattern);
  text += "\": ";
  text.append(why);
  return make_error(std::move(text));
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern, GlobMode mode) {
  bool valid = true;
  const auto cps = decode(pattern, &valid);
  if (!valid) return pattern_error(pattern, "not UTF-8");

  Glob glob;
  glob.pattern_ = std::string(pattern);
  glob.mode_ = mode;
  auto& tokens = glob.tokens_;
  for (std::size_t i = 0; i < cps.size();) {
    const char32_t c = cps[i];
    if (c == U'\\') {
      // A trailing backslash has nothing to take literally.
      if (i + 1 >= cps.size()) return pattern_error(pattern, "dangling escape");
      tokens.emplace_back(Kind::Literal, cps[i + 1]);
      i += 2;
    } else if (c == U'*') {
      std::size_t run = 0;
      while (i < cps.size() && cps[i] == U'*') ++run, ++i;
      // In Label mode any run, "**" included, is a plain Star, which already crosses '/' there. In
      // Path mode a run of two or more, such as "***", is one DoubleStar.
      const Kind kind = (mode == GlobMode::Path && run >= 2) ? Kind::DoubleStar : Kind::Star;
      // Adjacent wildcards add nothing but backtracking.
      if (!tokens.empty() && tokens.back().kind == kind) continue;
      tokens.emplace_back(kind);
    } else if (c == U'?') {
      tokens.emplace_back(Kind::AnyOne);
      ++i;
    } else if (c == U'[') {
      Token t(Kind::Class);
      std::size_t j = i + 1;
      // A '!' right after '[' negates the class. A ']' as the first member is literal, so "[]]"
      // matches "]" and "[!]]" matches any character but "]".
      if (j < cps.size() && cps[j] == U'!') t.negated = true, ++j;
      bool closed = false;
      bool first = true;
      while (j < cps.size()) {
        char32_t lo = cps[j];
        if (lo == U']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        if (lo == U'\\') {
          if (j + 1 >= cps.size()) return pattern_error(pattern, "dangling escape");
          lo = cps[++j];
        }
        ++j;
        char32_t hi = lo;
        // "a-z" is a range; a '-' just before the closing ']' is literal.
        if (j + 1 < cps.size() && cps[j] == U'-' && cps[j + 1] != U']') {
          hi = cps[j + 1];
          j += 2;
          if (hi == U'\\') {
            if (j >= cps.size()) return pattern_error(pattern, "dangling escape");
            hi = cps[j++];
          }
          // Example: "[z-a]" fails here instead of forming an empty class.
          if (hi < lo) return pattern_error(pattern, "range out of order");
        }
        t.ranges.push_back({lo, hi});
      }
      // An open '[' with no closing ']' fails the whole pattern rather than being read as a
      // literal '['.
      if (!closed) return pattern_error(pattern, "unclosed character class");
      tokens.push_back(std::move(t));
      i = j;
    } else {
      tokens.emplace_back(Kind::Literal, c);
      ++i;
    }
  }
  return glob;
}

bool Glob::token_matches(const Token& t, char32_t c) const {
  // Only Path mode treats '/' as special. An invalid-byte code point can match '?' but never a
  // class or a literal, since literals come from a pattern that decoded cleanly.
  const bool separator = mode_ == GlobMode::Path && c == U'/';
  switch (t.kind) {
    case Kind::Literal:
      return t.ch == c;
    case Kind::AnyOne:
      return !separator;
    case Kind::Class: {
      if (separator || c >= kInvalidBase) return false;
      const bool in =
          std::any_of(t.ranges.begin(), t.ranges.end(), [c](const Range& r) { return r.first <= c && c <= r.last; });
      return in != t.negated;
    }
    default:
      return false;
  }
}

bool Glob::matches(std::string_view text_bytes) const {
  const auto text = decode(text_bytes);
  const std::size_t n = text.size();
  // can[j]: the tokens from the current one onward match text[j..n).
  // Filled from the last token back; O(tokens x length), no backtracking blow-up.
  std::vector<char> can(n + 1, 0), next(n + 1, 0);
  next[n] = 1;  // no tokens left matches only the empty rest
  // Trace of "a*" on "ab": next starts as [0,0,1]. The Star row gives [1,1,1]. The Literal row
  // then gives can[0]=1 because next[1] is set and text[0] is 'a', so the text matches.
  for (std::size_t ti = tokens_.size(); ti-- > 0;) {
    const Token& t = tokens_[ti];
    std::fill(can.begin(), can.end(), 0);
    if (t.kind == Kind::Star || t.kind == Kind::DoubleStar) {
      const bool crosses = t.kind == Kind::DoubleStar || mode_ == GlobMode::Label;
      can[n] = next[n];
      // Runs from the end so that can[j+1] is final before can[j] reads it. A star either matches
      // nothing here (next[j]) or takes text[j] and carries on.
      for (std::size_t j = n; j-- > 0;) {
        const bool extend = (crosses || text[j] != U'/') && can[j + 1];
        can[j] = next[j] || extend;
      }
    } else {
      // can[n] stays 0 because a one-character token cannot match an empty rest.
      for (std::size_t j = 0; j < n; ++j) can[j] = next[j + 1] && token_matches(t, text[j]);
    }
    std::swap(can, next);
  }
  // After the last swap, next is the row of the first token. With no tokens at all, only an empty
  // text matches.
  return next[0] != 0;
}

std::string glob_escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    // Escaping '[' means a class never opens, so '!' and '-', which only mean something inside a
    // class, can stay as they are.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace tavrel::shell
