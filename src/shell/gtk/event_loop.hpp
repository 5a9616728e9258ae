#pragma once
// The GTK event loop on the calling thread, which is the main thread from then on.
#include <functional>

#include "shell/core/result.hpp"

namespace tavrel::shell {

// Connects to the display; an Error when there is none.
Result<void> open_event_loop();

// Calls started once the loop runs, then runs it until the last window is gone.
void run_event_loop(std::function<void()> started);

}  // namespace tavrel::shell
