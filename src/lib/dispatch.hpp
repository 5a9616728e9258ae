#pragma once
// Application commands: every bridge call whose name addresses no service.
#include <optional>
#include <string_view>

#include "shell/core/json.hpp"

namespace tavrel {

// The command's answer, or nullopt when the name is no command of the host
// (the bridge then rejects the call with command_not_found_message). Names
// match exactly, byte for byte; the arguments are ignored.
std::optional<shell::Json> dispatch_command(std::string_view name, const shell::Json& args);

}  // namespace tavrel
