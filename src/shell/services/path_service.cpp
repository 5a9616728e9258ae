#include "shell/services/path_service.hpp"

#include <unistd.h>

#include <vector>

#include "shell/core/context.hpp"
#include "shell/services/args.hpp"
#include "shell/services/paths.hpp"

namespace tavrel::shell {

namespace {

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
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  return buf.data();
}

}  // namespace

Result<void> PathService::init(ServiceEnv& env) {
  if (dirs_) return {};
  if (!env.package || env.package->identifier.empty())
    return make_error("path: the application identifier is needed to name its folders");
  dirs_ = resolve_directories(env.package->identifier);
  return {};
}

void PathService::call(const std::string& command, const Json& args, const Caller&, const CallScopes&, Reply reply) {
  if (!dirs_) return reply(make_error("path: service not initialised"));
  reply(run(command, args));
}

Result<Json> PathService::run(const std::string& command, const Json& a) const {
  if (command == "resolve_directory") {
    auto name = args::text(a, "directory");
    if (!name) return name.error();
    auto folder = dirs_->get(name.value());
    if (!folder) return folder.error();
    if (const auto sub = args::opt_text(a, "path"); sub && !sub->empty())
      return Json(paths::join({folder.value(), *sub}));
    return Json(folder.value());
  }
  if (command == "join") {
    auto parts = text_list(a, "paths");
    if (!parts) return parts.error();
    return Json(paths::join(parts.value()));
  }
  if (command == "resolve") {
    auto parts = text_list(a, "paths");
    if (!parts) return parts.error();
    return Json(paths::resolve(parts.value(), current_folder()));
  }
  if (command != "normalize" && command != "dirname" && command != "basename" && command != "extname" &&
      command != "is_absolute")
    return args::unknown_command(name(), command);
  auto path = args::text(a, "path");
  if (!path) return path.error();
  if (command == "normalize") return Json(paths::normalize(path.value()));
  if (command == "dirname") return Json(paths::dirname(path.value()));
  if (command == "basename") return Json(paths::basename(path.value(), args::opt_text(a, "ext").value_or("")));
  if (command == "extname") return Json(paths::extname(path.value()));
  return Json(paths::is_absolute(path.value()));
}

}  // namespace tavrel::shell
