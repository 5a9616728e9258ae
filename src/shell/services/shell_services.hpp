#pragma once
// The shell service ("shell|open", "shell|spawn", "shell|kill") and the opener
// service ("opener|open_url", "opener|reveal_item_in_dir"). Addresses and
// folders go to the desktop's default handler (xdg-open) as one argument,
// never through a command interpreter.
#include <string>
#include <string_view>

#include "shell/core/service.hpp"
#include "shell/services/command_table.hpp"
#include "shell/services/process.hpp"

namespace tavrel::shell {

// The shell service's own rule for open: a web address, a mail link or a
// telephone link, "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+".
bool shell_open_allowed(std::string_view address);

class ShellService final : public Service {
 public:
  // sidecar_dir: where programs that ship with the app lie; by default the
  // executable's folder.
  explicit ShellService(Launcher launcher = launch_detached, std::string sidecar_dir = {});
  std::string name() const override { return "shell"; }
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

 private:
  static const CommandTable<SyncHandler<ShellService>>& table();
  Result<Json> open(const Call&);
  Result<Json> spawn(const Call&);
  Result<Json> kill(const Call&);
  Launcher launcher_;
  std::string sidecar_dir_;
  ChildProcesses children_;
};

class OpenerService final : public Service {
 public:
  explicit OpenerService(Launcher launcher = launch_detached);
  std::string name() const override { return "opener"; }
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

 private:
  static const CommandTable<SyncHandler<OpenerService>>& table();
  Result<Json> open_url(const Call&);
  Result<Json> reveal_item_in_dir(const Call&);
  Launcher launcher_;
};

// The page script of the opener's open-links-on-click option: a link that
// leaves the app's origin for http(s), mailto or tel and is meant for a new
// window (target "_blank", or Ctrl/Shift held) goes to "opener|open_url"
// instead. Install it after the bridge object, in top frames of the app.
std::string_view opener_page_script();

}  // namespace tavrel::shell
