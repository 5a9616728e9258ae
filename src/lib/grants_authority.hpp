#pragma once
#include <memory>

#include "shell/core/context.hpp"

namespace tavrel::lib {

// The compiled-in grants, parsed once; throws when a pattern fails to parse.
std::shared_ptr<const shell::GrantAuthority> build_grant_authority();

}  // namespace tavrel::lib
