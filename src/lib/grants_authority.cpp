/*
 * Turns the compiled-in grant table into the GrantAuthority held by the application context.
 * build_grant_authority compiles the table once and throws if that fails. Each later check passes
 * a call's service, command, window label and page URL to shell::check_call against those stored
 * grants.
 */
#include "lib/grants_authority.hpp"

#include <stdexcept>

#include "lib/grants_table.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/grants/grants_check.hpp"

namespace tavrel::lib {
namespace {

class CompiledAuthority final : public shell::GrantAuthority {
 public:
  explicit CompiledAuthority(shell::CompiledGrants grants) : grants_(std::move(grants)) {}

  shell::Result<shell::CallScopes> check(std::string_view service, std::string_view command,
                                         const shell::Caller& caller) const override {
    // The page URL is passed twice: once reduced by is_app_origin to a yes or no, and once as it
    // is.
    return shell::check_call(grants_, service, command, caller.window_label, shell::is_app_origin(caller.page_url),
                             caller.page_url);
  }

 private:
  shell::CompiledGrants grants_;
};

}  // namespace

std::shared_ptr<const shell::GrantAuthority> build_grant_authority() {
  auto grants = build_grants();
  // Throwing lets start-up, which builds the context on its own thread, report the message and
  // exit.
  if (!grants) throw std::runtime_error("invalid permission grants: " + grants.error().message);
  return std::make_shared<CompiledAuthority>(std::move(grants.value()));
}

}  // namespace tavrel::lib
