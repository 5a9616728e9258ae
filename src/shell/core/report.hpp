#pragma once
// The shell's lines on stdout/stderr: the host's one line writer (a missing
// or closed stream is skipped, never fatal).
#include "report/report.hpp"

namespace tavrel::shell {
using tavrel::report_err;
using tavrel::report_out;
}  // namespace tavrel::shell
