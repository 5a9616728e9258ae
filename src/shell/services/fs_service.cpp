/*
 * Implements the fs service. Each call is posted to a strand on the shared runtime and its command
 * is looked up in a static table of static handlers. Each handler first turns its path arguments
 * into absolute, scope-checked paths through check_fs_path before it touches the file system.
 * Scope patterns expand their folder variables from the same Directories that the paths are
 * resolved against. Failures become errors that name the operation, the path and the system's
 * message, and an exception thrown by a handler becomes an error answer.
 */
#include "shell/services/fs_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "shell/core/context.hpp"
#include "shell/core/runtime.hpp"
#include "shell/core/unique_fd.hpp"
#include "shell/grants/glob.hpp"
#include "shell/grants/scope_match.hpp"
#include "shell/services/args.hpp"
#include "shell/services/paths.hpp"

namespace tavrel::shell {

namespace stdfs = std::filesystem;

namespace {

// "$DATA/*" -> "<data folder>/*", with the folder's own text escaped so a '['
// in a home folder's name is no glob syntax. Empty when a variable is unknown.
std::optional<std::string> expand_pattern(const Json& entry, const Directories& dirs) {
  const Json* p = &entry;
  // A scope entry is either a plain string or an object with a "path" field; any other form gives
  // no pattern.
  if (entry.is_object()) {
    const auto it = entry.find("path");
    if (it == entry.end()) return std::nullopt;
    p = &*it;
  }
  if (!p->is_string()) return std::nullopt;
  const std::string& pattern = p->get_ref<const std::string&>();
  if (pattern.empty() || pattern[0] != '$') return pattern;
  const auto slash = pattern.find('/');
  const auto folder = dirs.variable(pattern.substr(0, slash));
  if (!folder) return std::nullopt;
  return glob_escape(*folder) + (slash == std::string::npos ? "" : pattern.substr(slash));
}

Error forbidden(const std::string& path) { return make_error("forbidden path: " + path); }

Error os_error(const std::string& what, const std::string& path, const std::error_code& ec) {
  return make_error(what + " " + path + ": " + ec.message());
}

Error errno_error(const std::string& what, const std::string& path) {
  return make_error(what + " " + path + ": " + std::strerror(errno));
}

Result<void> write_bytes(const std::string& path, const std::string& bytes, const Json& opts) {
  int flags = O_WRONLY | O_CLOEXEC;
  // Without "append" the file is truncated. "create" defaults to true, and "createNew" adds O_EXCL
  // so that an existing file makes open fail.
  flags |= args::flag(opts, "append") ? O_APPEND : O_TRUNC;
  if (args::flag(opts, "create", true)) flags |= O_CREAT;
  if (args::flag(opts, "createNew")) flags |= O_CREAT | O_EXCL;
  mode_t mode = 0644;
  // The mode is only used when it is a non-negative integer. It is masked to the permission and
  // special bits, and open only applies it when it creates the file.
  if (opts.contains("mode") && opts["mode"].is_number_integer() && opts["mode"].get<std::int64_t>() >= 0)
    mode = static_cast<mode_t>(opts["mode"].get<std::int64_t>() & 07777);
  const UniqueFd fd(::open(path.c_str(), flags, mode));
  if (!fd) return errno_error("cannot open", path);
  std::size_t done = 0;
  // Writes are repeated until every byte is written, because write may return after a partial
  // write or be interrupted by a signal.
  while (done < bytes.size()) {
    const auto n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error("cannot write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno_error("cannot read", path);
  // The whole file is read into memory at once.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return errno_error("cannot read", path);
  return data;
}

Result<std::string> byte_list(const Json& data) {
  // JSON binary data is taken as it is; otherwise each element must be an integer from 0 to 255.
  if (data.is_binary()) {
    const auto& b = data.get_binary();
    return std::string(b.begin(), b.end());
  }
  if (!data.is_array()) return make_error("argument data must be a list of bytes");
  std::string out;
  out.reserve(data.size());
  for (const auto& v : data) {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
      return make_error("argument data must be a list of bytes");
    // For example, [72, 105] becomes the two bytes "Hi".
    out.push_back(static_cast<char>(v.get<int>()));
  }
  return out;
}

}  // namespace

Result<std::string> check_fs_path(const std::string& path, const std::optional<std::string>& base_dir,
                                  const Directories& dirs, const CallScopes& scopes) {
  // Before anything else: a NUL would cut the path short at the system call
  // while the patterns matched the whole text.
  if (!paths::is_clean_text(path)) return forbidden(paths::shown(path));
  // The base folder's name is checked for the same reason as the path.
  if (base_dir && !paths::is_clean_text(*base_dir)) return forbidden(paths::shown(*base_dir));
  std::string full;
  if (base_dir) {
    // An unknown base name returns get's error, "unknown folder: ...".
    auto base = dirs.get(*base_dir);
    if (!base) return base.error();
    full = base.value() + "/" + path;
  } else if (paths::is_absolute(path)) {
    full = path;
  } else {
    // A relative path without a base folder is refused outright.
    return forbidden(path);
  }
  // The path is normalised after joining, so the scope check and the later system call see the
  // same text.
  full = paths::normalize(full);

  // Each scope entry's pattern is expanded on demand against this call's folders.
  const auto pattern_of = [&dirs](const Json& e) { return expand_pattern(e, dirs); };
  if (!scopes_allow(scopes, full, GlobMode::Path, pattern_of)) return forbidden(full);
  return full;
}

FsService::FsService(Directories dirs)
    : dirs_(std::make_shared<const Directories>(std::move(dirs))),
      strand_(boost::asio::make_strand(Runtime::shared().io())) {}

Result<void> FsService::init(ServiceEnv& env) {
  // A service built with its folders already has a strand, so init has nothing more to do.
  if (dirs_) return {};
  if (!env.package || env.package->identifier.empty())
    return make_error("fs: the application identifier is needed to name its folders");
  dirs_ = std::make_shared<const Directories>(resolve_directories(env.package->identifier));
  // A default-built service only gets its strand here. call checks only dirs_ before using the
  // strand, and init sets both together.
  strand_.emplace(boost::asio::make_strand(Runtime::shared().io()));
  return {};
}

// The scopes live in the compiled-in grants, for the whole run.
struct FsService::Work {
  const Directories& dirs;
  const Json& args;
  const CallScopes& scopes;

  const Json& options() const { return args::options(args); }
  // The path argument key, absolute and allowed, against the base folder the
  // option base_key names.
  Result<std::string> path(const char* key = "path", const char* base_key = "baseDir") const {
    auto p = args::text(args, key);
    if (!p) return p.error();
    return check_fs_path(p.value(), args::opt_text(options(), base_key), dirs, scopes);
  }
};

const CommandTable<FsService::Handler>& FsService::table() {
  // The table is built once, on first use, and is shared by every call.
  static const CommandTable<Handler> t(
      "fs",
      {
          {"copy_file", &FsService::copy_file},
          {"exists", &FsService::exists},
          {"mkdir", &FsService::mkdir},
          {"read_dir", &FsService::read_dir},
          {"read_file", &FsService::read_file},
          {"read_text_file", &FsService::read_text_file},
          {"remove", &FsService::remove},
          {"rename", &FsService::rename},
          {"truncate", &FsService::truncate},
          {"write_file", &FsService::write_file},
          {"write_text_file", &FsService::write_text_file},
      },
      // By handle: no page of this system opens files by handle.
      {"create", "ftruncate", "write", "read_text_file_lines", "read_text_file_lines_next"});
  return t;
}

std::vector<std::string> FsService::commands() const { return table().names(); }

void FsService::call(const std::string& command, const Json& args, const Caller&, const CallScopes& scopes,
                     Reply reply) {
  // Without folders, the call is answered at once on the caller's thread.
  if (!dirs_) return reply(make_error("fs: service not initialised"));
  // Off the main thread, one call after another in the order they came: a big
  // folder or file holds up no window, and a page's calls keep their order.
  boost::asio::post(*strand_, [dirs = dirs_, command, args, scopes, reply = std::move(reply)] {
    reply(answer_of([&]() -> Result<Json> {
      auto handler = table().find(command);
      if (!handler) return handler.error();
      return handler.value()(Work{*dirs, args, scopes});
    }));
  });
}

Result<Json> FsService::exists(const Work& w) {
  auto p = w.path();
  if (!p) return p.error();
  // Missing, or a file where a folder should be: not there. Anything else
  // (no permission, a loop of links, a name too long) cannot tell.
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  const auto st = stdfs::symlink_status(p.value(), ec);
  // A not-found result is a known status and gives false; only errors that leave the type unknown
  // are reported.
  if (!stdfs::status_known(st)) return os_error("cannot check", p.value(), ec);
  return Json(stdfs::exists(st));
}

Result<Json> FsService::mkdir(const Work& w) {
  auto p = w.path();
  if (!p) return p.error();
  std::error_code ec;
  if (args::flag(w.options(), "recursive")) {
    // create_directories succeeds when the folder already exists.
    stdfs::create_directories(p.value(), ec);
    if (ec) return os_error("cannot create folder", p.value(), ec);
  } else if (!stdfs::create_directory(p.value(), ec)) {
    // create_directory reports an existing folder by returning false without an error, so the
    // error is supplied here.
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return os_error("cannot create folder", p.value(), ec);
  }
  return Json(nullptr);
}

Result<Json> FsService::remove(const Work& w) {
  auto p = w.path();
  if (!p) return p.error();
  std::error_code ec;
  const auto st = stdfs::symlink_status(p.value(), ec);
  // A missing path is reported as an error rather than treated as already removed.
  if (!stdfs::exists(st))
    return os_error("cannot remove", p.value(), std::make_error_code(std::errc::no_such_file_or_directory));
  // remove_all does not follow symbolic links: a link is removed, not its target.
  if (stdfs::is_directory(st) && args::flag(w.options(), "recursive"))
    stdfs::remove_all(p.value(), ec);
  else
    stdfs::remove(p.value(), ec);
  if (ec) return os_error("cannot remove", p.value(), ec);
  return Json(nullptr);
}

Result<Json> FsService::read_dir(const Work& w) {
  auto p = w.path();
  if (!p) return p.error();
  std::error_code ec;
  Json list = Json::array();
  for (stdfs::directory_iterator it(p.value(), ec), end; !ec && it != end; it.increment(ec)) {
    // Errors reading a single entry are ignored, so that entry's flags read as false.
    std::error_code ignore;
    list.push_back({{"name", it->path().filename().string()},
                    {"isDirectory", it->is_directory(ignore)},
                    {"isFile", it->is_regular_file(ignore)},
                    {"isSymlink", it->is_symlink(ignore)}});
  }
  // An error during iteration discards the entries gathered so far.
  if (ec) return os_error("cannot read folder", p.value(), ec);
  return list;
}

Result<Json> FsService::read_file(const Work& w) {
  auto p = w.path();
  if (!p) return p.error();
  auto data = read_bytes(p.value());
  if (!data) return data.error();
  Json bytes = Json::array();
  // Each byte becomes a number from 0 to 255.
  for (unsigned char c : data.value()) bytes.push_back(c);
  return bytes;
}

Result<Json> FsService::read_text_file(const Work& w) {
  auto p = w.path();
  if (!p) return p.error();
  auto data = read_bytes(p.value());
  if (!data) return data.error();
  // The content is returned as it was read, with no check of its encoding.
  return Json(std::move(data.value()));
}

namespace {
Result<Json> write_data(const FsService::Work& w, Result<std::string> (*data_of)(const Json& args)) {
  auto p = w.path();
  if (!p) return p.error();
  // Missing data is checked here, so both write commands give the same message.
  if (!w.args.contains("data")) return make_error("missing argument data");
  auto bytes = data_of(w.args);
  if (!bytes) return bytes.error();
  if (auto r = write_bytes(p.value(), bytes.value(), w.options()); !r) return r.error();
  return Json(nullptr);
}
}  // namespace

Result<Json> FsService::write_file(const Work& w) {
  // A lambda with no capture converts to the function pointer that write_data takes.
  return write_data(w, [](const Json& a) { return byte_list(a["data"]); });
}

Result<Json> FsService::write_text_file(const Work& w) {
  return write_data(w, [](const Json& a) { return args::text(a, "data"); });
}

Result<Json> FsService::rename(const Work& w) {
  auto from = w.path("oldPath", "oldPathBaseDir");
  if (!from) return from.error();
  auto to = w.path("newPath", "newPathBaseDir");
  if (!to) return to.error();
  std::error_code ec;
  stdfs::rename(from.value(), to.value(), ec);
  // The error names only the source path.
  if (ec) return os_error("cannot rename", from.value(), ec);
  return Json(nullptr);
}

Result<Json> FsService::copy_file(const Work& w) {
  auto from = w.path("fromPath", "fromPathBaseDir");
  if (!from) return from.error();
  auto to = w.path("toPath", "toPathBaseDir");
  if (!to) return to.error();
  std::error_code ec;
  // An existing destination file is overwritten.
  stdfs::copy_file(from.value(), to.value(), stdfs::copy_options::overwrite_existing, ec);
  if (ec) return os_error("cannot copy", from.value(), ec);
  return Json(nullptr);
}

Result<Json> FsService::truncate(const Work& w) {
  auto p = w.path();
  if (!p) return p.error();
  const Json& a = w.args;
  std::uint64_t len = 0;
  // An absent or null len truncates the file to zero bytes.
  if (a.contains("len") && !a["len"].is_null()) {
    if (!a["len"].is_number_integer() || a["len"].get<std::int64_t>() < 0)
      return make_error("argument len must be a size");
    len = a["len"].get<std::uint64_t>();
  }
  std::error_code ec;
  stdfs::resize_file(p.value(), len, ec);
  if (ec) return os_error("cannot truncate", p.value(), ec);
  return Json(nullptr);
}

}  // namespace tavrel::shell
