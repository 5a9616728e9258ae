#pragma once
// Lexical path handling (POSIX separators); nothing here touches the disk.
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::shell::paths {

inline constexpr std::string_view separator = "/";
inline constexpr std::string_view delimiter = ":";

bool is_absolute(std::string_view path);
// Collapses "." and "..", repeated and trailing separators; ".." never climbs
// above the root of an absolute path. "" becomes ".".
std::string normalize(std::string_view path);
// The segments joined by "/" and normalised.
std::string join(const std::vector<std::string>& segments);
// Right to left until an absolute segment, prefixed by cwd when none is.
std::string resolve(const std::vector<std::string>& segments, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view strip_suffix = {});
// Without the dot; "" when the last name has none (".bashrc" has none).
std::string extname(std::string_view path);

// Text that a system call can take whole: no NUL byte (the call would see the
// text cut short there) and well-formed UTF-8.
bool is_clean_text(std::string_view text);
// The text for a message: NUL as "\0", each byte of ill-formed UTF-8 as "\xNN".
std::string shown(std::string_view text);

}  // namespace tavrel::shell::paths
