// Work that throws on a service's own thread still answers its call, and the
// thread goes on serving. The throw here is the real one: a file or a row too
// big for the memory the process may take.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "call.hpp"
#include "lib/grants_table.hpp"
#include "shell/grants/grants_check.hpp"
#include "shell/services/fs_service.hpp"
#include "shell/services/services.hpp"
#include "shell/services/sql_service.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;
using tavrel::shell::testing::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their allocators abort instead of throwing
#else
constexpr bool kSanitized = false;
#endif

// Lets the process take only `headroom` more bytes of address space, while it lives.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::size_t headroom) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    if (!(statm >> pages) || getrlimit(RLIMIT_AS, &old_) != 0) return;
    rlimit limit = old_;
    limit.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
    if (old_.rlim_max != RLIM_INFINITY && limit.rlim_cur > old_.rlim_max) return;
    active_ = setrlimit(RLIMIT_AS, &limit) == 0;
  }
  ~AddressSpaceLimit() {
    if (active_) setrlimit(RLIMIT_AS, &old_);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  bool active() const { return active_; }

 private:
  rlimit old_{};
  bool active_ = false;
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(ThrowingWork, AFileTooBigToAnswerFailsThatCallAndTheServiceGoesOn) {
  if (kSanitized) GTEST_SKIP() << "sanitizer allocators do not throw";
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  Directories dirs;
  dirs.by_name["AppData"] = tmp.path();
  ScopeSet allow;
  allow.allow.push_back(Json{{"path", "$APPDATA/**"}});
  const CallScopes scopes{nullptr, &allow};
  FsService fs(dirs);

  // Sparse: takes no disk; read whole into memory it needs more than is left.
  const std::string big = tmp.path() + "/big.bin";
  { std::ofstream(big, std::ios::binary).put('x'); }
  std::filesystem::resize_file(big, 100 * kMiB);

  Result<Json> answer = make_error("not called");
  {
    AddressSpaceLimit limit(64 * kMiB);
    if (!limit.active()) GTEST_SKIP() << "cannot limit the address space here";
    answer = call(fs, "read_text_file", {{"path", big}}, scopes);
  }
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "std::bad_alloc");
  EXPECT_EQ(call(fs, "exists", {{"path", big}}, scopes).value(), true);
}

TEST(ThrowingWork, ARowTooBigToAnswerFailsThatCallAndTheConnectionGoesOn) {
  if (kSanitized) GTEST_SKIP() << "sanitizer allocators do not throw";
  SqlService sql;
  ServiceEnv env;
  ASSERT_TRUE(sql.init(env));
  const Json db = "sqlite::memory:";
  ASSERT_TRUE(call(sql, "load", {{"db", db}}));

  Result<Json> answer = make_error("not called");
  {
    AddressSpaceLimit limit(256 * kMiB);
    if (!limit.active()) GTEST_SKIP() << "cannot limit the address space here";
    // SQLite holds the 150 MB text; its copy for the answer does not fit beside it.
    answer = call(sql, "select", {{"db", db}, {"query", "SELECT CAST(zeroblob(150000000) AS TEXT) AS t"}});
  }
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "std::bad_alloc");
  auto after = call(sql, "select", {{"db", db}, {"query", "SELECT 7 AS n"}});
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after.value(), Json::parse(R"([{"n": 7}])"));
}

// Every command the compiled-in grants allow reaches a service's table, and
// no table carries a command that no grant lets a page call.
TEST(CommandTables, CoverEveryGrantedCommandAndNoOther) {
  std::map<std::string, std::set<std::string>> tables;
  auto services = make_host_services();
  for (auto& s : make_shell_services()) services.push_back(std::move(s));
  for (const auto& s : services) {
    const auto names = s->commands();
    auto& table = tables[s->name()];
    table.insert(names.begin(), names.end());
    EXPECT_EQ(table.size(), names.size()) << s->name() << " names a command twice";
    EXPECT_FALSE(names.empty()) << s->name();
  }

  const GrantTable grants = tavrel::grant_table();
  std::set<std::string> granted;
  for (const auto& [full, _] : grants.allowed) {
    const auto bar = full.find('|');
    ASSERT_NE(bar, std::string::npos) << full;
    const std::string service = full.substr(0, bar);
    const std::string command = full.substr(bar + 1);
    granted.insert(full);
    ASSERT_TRUE(tables.count(service)) << "no service " << service << " for " << full;
    EXPECT_TRUE(tables[service].count(command)) << full << " is granted but in no table";
  }
  for (const auto& [service, names] : tables)
    for (const auto& command : names)
      EXPECT_TRUE(granted.count(service + "|" + command)) << service << "|" << command << " has no grant";
}

}  // namespace
