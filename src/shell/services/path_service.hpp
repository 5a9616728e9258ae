#pragma once
// The path service ("path|..."): the platform's folders and lexical path
// operations. The separator and delimiter for pages are paths::separator
// and paths::delimiter.
#include <optional>

#include "shell/core/service.hpp"
#include "shell/services/command_table.hpp"
#include "shell/services/dirs.hpp"

namespace tavrel::shell {

class PathService final : public Service {
 public:
  PathService() = default;  // folders from the app identity at init
  explicit PathService(Directories dirs) : dirs_(std::move(dirs)) {}
  std::string name() const override { return "path"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

 private:
  static const CommandTable<SyncHandler<PathService>>& table();
  Result<Json> resolve_directory(const Call&);
  Result<Json> join(const Call&);
  Result<Json> resolve(const Call&);
  Result<Json> normalize(const Call&);
  Result<Json> dirname(const Call&);
  Result<Json> basename(const Call&);
  Result<Json> extname(const Call&);
  Result<Json> is_absolute(const Call&);
  std::optional<Directories> dirs_;
};

}  // namespace tavrel::shell
