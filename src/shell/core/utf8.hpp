#pragma once
// Reading UTF-8 by the Unicode rules: overlong forms, surrogates and code
// points above U+10FFFF are ill-formed.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::shell::utf8 {

struct Sequence {
  bool valid = false;
  // Valid: the sequence's length. Ill-formed: the length of its maximal
  // subpart, the bytes that began a sequence that never completed (at least 1).
  std::size_t length = 0;
  char32_t code_point = 0;  // only when valid
};

// The sequence at text[at]; at must lie inside text.
Sequence next(std::string_view text, std::size_t at);

// Ill-formed bytes replaced by U+FFFD, one per maximal subpart.
std::string lossy(std::string_view bytes);

}  // namespace tavrel::shell::utf8
