#include <gtest/gtest.h>

#include <string>

#include "shell/core/utf8.hpp"

namespace utf8 = tavrel::shell::utf8;

namespace {

TEST(Utf8, ReadsWellFormedSequences) {
  const struct {
    std::string text;
    char32_t code_point;
  } cases[] = {
      {"a", U'a'},
      {"\xC3\xA9", U'\u00E9'},
      {"\xE2\x82\xAC", U'\u20AC'},
      {"\xED\x9F\xBF", U'\uD7FF'},  // just below the surrogates
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
  };
  for (const auto& c : cases) {
    const utf8::Sequence s = utf8::next(c.text, 0);
    EXPECT_TRUE(s.valid) << ::testing::PrintToString(c.text);
    EXPECT_EQ(s.length, c.text.size()) << ::testing::PrintToString(c.text);
    EXPECT_EQ(s.code_point, c.code_point) << ::testing::PrintToString(c.text);
  }
}

// One U+FFFD per maximal subpart of an ill-formed sequence.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC", "plain \xC3\xA9\xE2\x82\xAC"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // cut short at the end
      {"\xE2\x82"
       "A",
       r + "A"},  // cut short before a letter
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xE0\x80\xAF", r + r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\xBF", r + r},                  // continuation bytes alone
      {std::string("\0x", 2), std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lossy(c.in), c.out) << ::testing::PrintToString(c.in);
}

}  // namespace
