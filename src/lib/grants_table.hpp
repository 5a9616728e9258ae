#pragma once
// The compiled-in permission grants and scopes of the application.
#include "shell/core/result.hpp"
#include "shell/grants/grants.hpp"
#include "shell/grants/grants_check.hpp"

namespace tavrel {

// The table as constants: every granted service command, the empty deny
// table, the numbered command scopes and the per-service scopes.
shell::GrantTable grant_table();

// grant_table() with every pattern parsed; the application context is built
// from this once, and a pattern that fails to parse fails that build.
shell::Result<shell::CompiledGrants> build_grants();

}  // namespace tavrel
