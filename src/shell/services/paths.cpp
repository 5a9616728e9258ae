/*
 * Lexical path functions over '/'-separated strings, together with checks and escaping for text
 * bound for system calls. normalize is the core: join and resolve each build one string and then
 * normalise it. dirname and basename first drop trailing separators, and extname works on
 * basename's result. is_clean_text and shown both walk the text with utf8::next: the first refuses
 * the NUL bytes and ill-formed sequences that the second escapes.
 */
#include "shell/services/paths.hpp"

#include "shell/core/utf8.hpp"

namespace tavrel::shell::paths {

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> segments;
  std::size_t i = 0;
  // Using <= lets the segment after the last '/' be read. When no '/' remains, j is path.size(), i
  // becomes size + 1 and the loop ends.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view segment = path.substr(i, j - i);
    i = j + 1;
    if (segment.empty() || segment == ".") continue;
    // ".." removes the previous real segment. On a relative path with nothing to remove it is
    // kept: "../a/../.." goes [".."], ["..","a"], [".."], ["..",".."], giving "../..". On an
    // absolute path it is dropped, so "/.." gives "/".
    if (segment == "..") {
      if (!segments.empty() && segments.back() != "..")
        segments.pop_back();
      else if (!absolute)
        segments.push_back(segment);
      continue;
    }
    segments.push_back(segment);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (k) out += '/';
    out.append(segments[k]);
  }
  // A relative path that collapses entirely, such as "a/..", becomes ".".
  if (out.empty()) out = ".";
  return out;
}

std::string join(const std::vector<std::string>& segments) {
  std::string joined;
  for (const auto& p : segments) {
    // Empty parts are skipped, so join({"", "a"}) gives "a", not "/a".
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& segments, std::string_view cwd) {
  std::string acc;
  // The scan stops at the rightmost absolute part. resolve({"/a","b","/c","d"}) builds "d", then
  // "/c/d", which is absolute and is returned as "/c/d".
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->empty()) continue;
    acc = acc.empty() ? *it : *it + "/" + acc;
    if (is_absolute(*it)) return normalize(acc);
  }
  // With no absolute part, cwd is prefixed. When every part was empty, "cwd/" normalises back to
  // cwd.
  return normalize(std::string(cwd) + "/" + acc);
}

namespace {
// A lone "/" is kept, so the root survives the trim.
std::string_view strip_trailing(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}
}  // namespace

std::string dirname(std::string_view path) {
  path = strip_trailing(path);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view head = path.substr(0, slash);
  while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
  return head.empty() ? "/" : std::string(head);
}

std::string basename(std::string_view path, std::string_view strip_suffix) {
  path = strip_trailing(path);
  // The root has no last name, so its basename is "".
  if (path == "/") return "";
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The suffix is removed only when the name is strictly longer: ("a.txt", ".txt") gives "a", but
  // (".txt", ".txt") stays ".txt".
  if (!strip_suffix.empty() && name.size() > strip_suffix.size() &&
      name.substr(name.size() - strip_suffix.size()) == strip_suffix)
    name.remove_suffix(strip_suffix.size());
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  const auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden name, not an extension. "a.tar.gz" gives "gz", and "a."
  // gives "".
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

bool is_clean_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // NUL is tested on its own, before any decoding.
    if (text[at] == '\0') return false;
    const utf8::Sequence s = utf8::next(text, at);
    if (!s.valid) return false;
    at += s.length;
  }
  return true;
}

std::string shown(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\0') {
      out += "\\0";
      ++at;
      continue;
    }
    const utf8::Sequence s = utf8::next(text, at);
    // Each bad byte is escaped alone and the walk moves on by one byte, so decoding resumes at the
    // next byte. For example, byte 0xff becomes "\xff".
    if (!s.valid) {
      const auto b = static_cast<unsigned char>(text[at]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      ++at;
      continue;
    }
    out.append(text.substr(at, s.length));
    at += s.length;
  }
  return out;
}

}  // namespace tavrel::shell::paths
