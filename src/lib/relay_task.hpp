#pragma once
#include "shell/core/runtime.hpp"

namespace tavrel::lib {

// Starts the relay as a detached task on the runtime and returns at once.
void spawn_relay(shell::Runtime& runtime);

}  // namespace tavrel::lib
