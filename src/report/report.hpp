#pragma once
// One line on standard output or standard error, written whole, from any
// thread. The host may run with no console: a closed descriptor, one not
// open for writing, or a pipe nobody reads skips the line as if it were
// written. SIGPIPE never ends the process for it, and neither its
// disposition nor the calling thread's signal mask is changed for good:
// processes the host starts inherit them as they were.
#include <string_view>

namespace tavrel {

void report_out(std::string_view line);
void report_err(std::string_view line);

}  // namespace tavrel
