/*
 * Exercises Glob::compile and matches. Matching covers the whole text and is case-sensitive, with
 * '*', '?', bracket classes, ranges, negation and backslash escapes. In Label mode '*' spans any
 * character; in Path mode it stays within one folder. Each case must compile before it is matched,
 * so a pattern that fails to parse stops the test with its error. Further tests list patterns that
 * must fail to compile, and check that glob_escape turns any text into a pattern that matches only
 * that text.
 */
#include <gtest/gtest.h>

#include "shell/grants/glob.hpp"

using tavrel::shell::Glob;
using tavrel::shell::GlobMode;

namespace {

// One row holds a pattern, a text and the expected result. The mode defaults to Label, so most
// rows leave it out.
struct Case {
  const char* pattern;
  const char* text;
  bool match;
  GlobMode mode = GlobMode::Label;
};

TEST(Glob, MatchesWholeTextCaseSensitively) {
  // A ']' straight after '[' or '[!' is a member, not the close, and a trailing '-' is literal.
  // The row of forty 'a's with six stars and no 'b' must simply fail; a matcher that retried every
  // split of the stars would take very long on it.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"tab-*", "tab-", true},
      {"tab-*", "tab-1700000000000", true},
      {"tab-*", "tab-a/b:c", true},
      {"tab-*", "TAB-1", false},
      {"tab-*", "tab", false},
      {"tab-*", "xtab-1", false},
      {"*", "", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"a**b", "ab", true},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"tab-?", "tab-\xC3\xA9", true},  // one character, two bytes
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-z]", "q", true},
      {"[a-z]", "Q", false},
      {"[a-cx-z]", "y", true},
      {"[!x]", "y", true},
      {"[!x]", "x", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"[\\]]", "]", true},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern, c.mode);
    // ASSERT stops at the first pattern that does not parse and prints its error message.
    ASSERT_TRUE(g) << c.pattern << ": " << g.error().message;
    EXPECT_EQ(g.value().matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(Glob, PathModeKeepsStarWithinOneFolder) {
  const Case cases[] = {
      {"/d/*", "/d/tavrel", true, GlobMode::Path},
      {"/d/*", "/d/tavrel/x.db", false, GlobMode::Path},
      {"/d/*", "/d", false, GlobMode::Path},
      {"/d/**", "/d/a/b/c", true, GlobMode::Path},
      {"/d/**", "/d/a", true, GlobMode::Path},
      {"/d/**", "/d", false, GlobMode::Path},
      {"/d/**", "/dx/a", false, GlobMode::Path},
      {"/d/?", "/d//", false, GlobMode::Path},
      {"/d/[!a]", "/d//", false, GlobMode::Path},
      {"/d/**/z", "/d/a/b/z", true, GlobMode::Path},
      {"/d/*/z", "/d/a/b/z", false, GlobMode::Path},
      // Label mode: '*' crosses '/'.
      {"http://*", "http://a/b/c", true},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern, c.mode);
    ASSERT_TRUE(g) << c.pattern;
    EXPECT_EQ(g.value().matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

// Each byte of ill-formed UTF-8 is one character that only '?' and '*' take.
TEST(Glob, IllFormedBytesAreCharactersNoClassTakes) {
  // A broken sequence counts one character per byte. The overlong pair needs two '?', the
  // cut-short sequence two and the surrogate three.
  const Case cases[] = {
      {"?", "\xFF", true},
      {"*",
       "a\xFF\xFE"
       "b",
       true},
      {"a?b",
       "a\xC0\xAF"
       "b",
       false},  // overlong: two bytes, two characters
      {"a??b",
       "a\xC0\xAF"
       "b",
       true},
      {"??", "\xE2\x82", true},  // cut short
      {"?", "\xE2\x82", false},
      {"???", "\xED\xA0\x80", true},  // a surrogate
      {"[!a]", "\xFF", false},
      {"/d/*", "/d/\xFF\xFF", true, GlobMode::Path},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern, c.mode);
    // PrintToString escapes the raw bytes so a failure message stays readable.
    ASSERT_TRUE(g) << ::testing::PrintToString(c.pattern);
    EXPECT_EQ(g.value().matches(c.text), c.match)
        << ::testing::PrintToString(c.pattern) << " vs " << ::testing::PrintToString(c.text);
  }
}

TEST(Glob, RejectsPatternsThatDoNotParse) {
  // Each pattern must be refused: '[]' and '[!]' never close, since their ']' is a member. The
  // others are an unclosed class, a reversed range, a trailing backslash, and ill-formed UTF-8 in
  // the pattern, even after a backslash.
  for (const char* bad : {"tab-[", "[]", "[!]", "[z-a]", "x\\", "[a\\", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\\\xFF"}) {
    auto g = Glob::compile(bad);
    ASSERT_FALSE(g) << bad;
    // Only the phrase has to appear somewhere in the message.
    EXPECT_NE(g.error().message.find("invalid glob pattern"), std::string::npos);
  }
}

TEST(Glob, EscapedLiteralMatchesItselfOnly) {
  // The folder name holds '[', ']', '*' and '?'. Once escaped, these match only themselves, so a
  // look-alike folder is refused.
  const std::string folder = "/home/u[1]*?";
  auto g = Glob::compile(tavrel::shell::glob_escape(folder) + "/*", GlobMode::Path);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g.value().matches("/home/u[1]*?/tavrel"));
  EXPECT_FALSE(g.value().matches("/home/u1xx/tavrel"));
}

}  // namespace
