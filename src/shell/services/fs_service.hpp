#pragma once
// The file-system service ("fs|..."). Every path a call names is made
// absolute (against the call's base folder, if any), normalised, and then
// checked against the call's command and service scopes: allowed when an
// allow entry matches and no deny entry does, else "forbidden path: <path>".
// In scope patterns "$DATA", "$APPDATA", ... name folders, "*" is one
// name within a folder level and "**" any depth.
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/service.hpp"
#include "shell/services/command_table.hpp"
#include "shell/services/dirs.hpp"

namespace tavrel::shell {

// The absolute, normalised form of path (joined to the named base folder
// when one is given) if the scopes allow it.
Result<std::string> check_fs_path(const std::string& path, const std::optional<std::string>& base_dir,
                                  const Directories& dirs, const CallScopes& scopes);

// Calls run on the shared runtime, one at a time in the order they came, and
// answer from there; a call whose work throws answers with the error.
class FsService final : public Service {
 public:
  FsService() = default;  // folders from the app identity at init
  explicit FsService(Directories dirs);
  std::string name() const override { return "fs"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

  // One call as its handler sees it, off the caller's thread.
  struct Work;
  using Handler = Result<Json> (*)(const Work&);

 private:
  static const CommandTable<Handler>& table();
  static Result<Json> exists(const Work&);
  static Result<Json> mkdir(const Work&);
  static Result<Json> remove(const Work&);
  static Result<Json> read_dir(const Work&);
  static Result<Json> read_file(const Work&);
  static Result<Json> read_text_file(const Work&);
  static Result<Json> write_file(const Work&);
  static Result<Json> write_text_file(const Work&);
  static Result<Json> rename(const Work&);
  static Result<Json> copy_file(const Work&);
  static Result<Json> truncate(const Work&);
  std::shared_ptr<const Directories> dirs_;
  std::optional<boost::asio::strand<boost::asio::io_context::executor_type>> strand_;
};

}  // namespace tavrel::shell
