#pragma once
// Lines on stdout/stderr; a missing or closed stream is skipped, never fatal.
#include <string_view>

namespace tavrel::shell {
void report_out(std::string_view line);
void report_err(std::string_view line);
}  // namespace tavrel::shell
