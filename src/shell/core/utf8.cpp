/*
 * Decodes UTF-8 one sequence at a time and builds a lossy copy on top of that. next turns the lead
 * byte into a width and the payload bits, narrows the allowed range of the second byte for the
 * edge lead bytes, then checks each continuation byte. lossy walks the input with next, copies
 * each valid sequence and writes one U+FFFD for each ill-formed run.
 */
#include "shell/core/utf8.hpp"

namespace tavrel::shell::utf8 {

Sequence next(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> int {
    // Reading past the end gives -1, which fails every range check, so a truncated sequence counts
    // as ill-formed and its length covers only the bytes that are present.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : -1;
  };
  const int first = byte(0);
  if (first < 0x80) return {true, 1, static_cast<char32_t>(first)};
  std::size_t width = 0;
  char32_t cp = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    width = 2;
    cp = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3;
    cp = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4;
    cp = first & 0x07;
  } else {
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF cannot start a well-formed sequence, so each one is used
    // up alone.
    return {false, 1, 0};
  }
  // The second byte's range is what excludes overlong forms, surrogates and
  // code points above U+10FFFF.
  int low = 0x80, high = 0xBF;
  if (first == 0xE0)
    low = 0xA0;
  else if (first == 0xED)
    high = 0x9F;
  else if (first == 0xF0)
    low = 0x90;
  else if (first == 0xF4)
    high = 0x8F;
  const int second = byte(1);
  if (second < low || second > high) return {false, 1, 0};
  cp = (cp << 6) | static_cast<char32_t>(second & 0x3F);
  for (std::size_t i = 2; i < width; ++i) {
    const int b = byte(i);
    // Returning i as the length covers the lead byte plus the continuation bytes already accepted.
    // For example, E2 82 41 gives length 2, and 0x41 is then read again as a character of its own.
    if (b < 0x80 || b > 0xBF) return {false, i, 0};
    cp = (cp << 6) | static_cast<char32_t>(b & 0x3F);
  }
  return {true, width, cp};
}

std::string lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence s = next(bytes, at);
    if (s.valid)
      out.append(bytes.substr(at, s.length));
    else
      out.append(kReplacement);
    // Every return from next carries a length of at least 1, so this loop always moves forward.
    at += s.length;
  }
  return out;
}

}  // namespace tavrel::shell::utf8
