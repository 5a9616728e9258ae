#include "lib/dispatch.hpp"

#include "system_info/system_info.hpp"

namespace tavrel {

std::optional<shell::Json> dispatch_command(std::string_view name, const shell::Json& /*args*/) {
  // string_view equality compares length first, then bytes: no trimming,
  // no case folding, no prefixes.
  if (name == std::string_view("get_local_ip")) {
    if (auto ip = system_info::get_local_ip()) return shell::Json(*ip);
    return shell::Json(nullptr);
  }
  return std::nullopt;
}

}  // namespace tavrel
