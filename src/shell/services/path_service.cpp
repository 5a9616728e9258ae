/*
 * Serves the "path" commands. Most are lexical operations handed to paths::, reading "path" or
 * "paths" from the args object. resolve_directory looks a folder name up in a Directories set.
 * That set comes from the constructor, or from init, which derives it from the application
 * identifier. call() refuses every command until the set exists, so a default-constructed service
 * needs init first. A missing or mistyped argument becomes the command's error result.
 */
#include "shell/services/path_service.hpp"

#include <unistd.h>

#include <vector>

#include "shell/core/context.hpp"
#include "shell/services/args.hpp"
#include "shell/services/paths.hpp"

namespace tavrel::shell {

namespace {

// The key must hold an array of strings. One non-string element fails the whole list, and an empty
// array gives an empty vector.
Result<std::vector<std::string>> text_list(const Json& a, const char* key) {
  if (!a.is_object() || !a.contains(key) || !a[key].is_array())
    return make_error(std::string("argument ") + key + " must be a list of texts");
  std::vector<std::string> out;
  for (const auto& v : a[key]) {
    if (!v.is_string()) return make_error(std::string("argument ") + key + " must be a list of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::string current_folder() {
  // When getcwd fails, for example when the path does not fit in the 4096 bytes, resolve works
  // against "/" instead.
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  return buf.data();
}

}  // namespace

Result<void> PathService::init(ServiceEnv& env) {
  // Folders given to the constructor are kept, and init does not replace them.
  if (dirs_) return {};
  // Without a non-empty application identifier there is no name for the folders, so init fails.
  if (!env.package || env.package->identifier.empty())
    return make_error("path: the application identifier is needed to name its folders");
  dirs_ = resolve_directories(env.package->identifier);
  return {};
}

const CommandTable<SyncHandler<PathService>>& PathService::table() {
  static const CommandTable<SyncHandler<PathService>> t("path",
                                                        {
                                                            {"basename", &PathService::basename},
                                                            {"dirname", &PathService::dirname},
                                                            {"extname", &PathService::extname},
                                                            {"is_absolute", &PathService::is_absolute},
                                                            {"join", &PathService::join},
                                                            {"normalize", &PathService::normalize},
                                                            {"resolve", &PathService::resolve},
                                                            {"resolve_directory", &PathService::resolve_directory},
                                                        });
  return t;
}

std::vector<std::string> PathService::commands() const { return table().names(); }

void PathService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                       Reply reply) {
  if (!dirs_) return reply(make_error("path: service not initialised"));
  reply(run_command(*this, table(), command, Call{args, caller, scopes}));
}

Result<Json> PathService::resolve_directory(const Call& c) {
  auto name = args::text(c.args, "directory");
  if (!name) return name.error();
  auto folder = dirs_->get(name.value());
  if (!folder) return folder.error();
  // An absent or empty "path" answers the folder itself. Otherwise they are joined and normalised:
  // folder "/home/u/.cache/app" with path "logs" gives "/home/u/.cache/app/logs".
  if (const auto sub = args::opt_text(c.args, "path"); sub && !sub->empty())
    return Json(paths::join({folder.value(), *sub}));
  return Json(folder.value());
}

Result<Json> PathService::join(const Call& c) {
  auto parts = text_list(c.args, "paths");
  if (!parts) return parts.error();
  return Json(paths::join(parts.value()));
}

Result<Json> PathService::resolve(const Call& c) {
  auto parts = text_list(c.args, "paths");
  if (!parts) return parts.error();
  // Relative input is resolved against the process's current folder at the moment of the call.
  return Json(paths::resolve(parts.value(), current_folder()));
}

namespace {
// The one-path commands: the path argument through a lexical operation.
template <class F>
Result<Json> on_path(const Json& a, F&& op) {
  auto path = args::text(a, "path");
  if (!path) return path.error();
  return Json(op(path.value()));
}
}  // namespace

Result<Json> PathService::normalize(const Call& c) {
  return on_path(c.args, [](const std::string& p) { return paths::normalize(p); });
}
Result<Json> PathService::dirname(const Call& c) {
  return on_path(c.args, [](const std::string& p) { return paths::dirname(p); });
}
Result<Json> PathService::basename(const Call& c) {
  // Without "ext", the suffix is "", and basename strips nothing.
  const auto ext = args::opt_text(c.args, "ext").value_or("");
  return on_path(c.args, [&ext](const std::string& p) { return paths::basename(p, ext); });
}
Result<Json> PathService::extname(const Call& c) {
  return on_path(c.args, [](const std::string& p) { return paths::extname(p); });
}
Result<Json> PathService::is_absolute(const Call& c) {
  // The lexical test gives a bool, so the answer is JSON true or false.
  return on_path(c.args, [](const std::string& p) { return paths::is_absolute(p); });
}

}  // namespace tavrel::shell
