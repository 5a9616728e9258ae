/*
 * Tests the services that reach outside the process: ShellService and OpenerService, which check
 * each address or program against fixed rules and a call scope before handing an argument vector
 * to a Launcher, plus launch_detached and child_environment, which start real programs. Most tests
 * give the services a Recorder as launcher, so an accepted call shows up as a recorded argv and a
 * refusal leaves the list unchanged. Scopes come from check_call over grants compiled once for the
 * "main" window. Spawned sidecars run for real and are ended through the service's kill command.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "call.hpp"
#include "lib/grants_table.hpp"
#include "shell/services/paths.hpp"
#include "shell/services/process.hpp"
#include "shell/services/shell_services.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;
using tavrel::shell::testing::TempDir;

namespace {

// Records every argv a service would launch and reports success, so tests see exactly what would
// run without running it; the lambda captures this, so the Recorder must outlive any service
// holding the launcher.
struct Recorder {
  std::vector<std::vector<std::string>> launched;
  Launcher launcher() {
    return [this](const std::vector<std::string>& argv) -> Result<void> {
      launched.push_back(argv);
      return {};
    };
  }
};

// Compiled once on first use and shared by every test in this file.
const CompiledGrants& grants() {
  static const CompiledGrants g = std::move(tavrel::build_grants().value());
  return g;
}

CallScopes scopes(const char* service, const char* command) {
  // Gives the scopes that a call to this command from the "main" window receives.
  return check_call(grants(), service, command, "main", true).value();
}

// Only http, https, mailto and tel pass, and only in lower case at the very start of the string.
TEST(ShellOpen, OnlyWebMailAndTelephoneAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/example/releases", true},
      {"http://a.b", true},
      {"mailto:someone@example.org", true},
      {"tel:+62123", false},  // "\w" after "tel:" is a word character, not '+'
      {"tel:0812345", true},
      {"https://", false},
      {"https://x", false},  // the pattern wants one more character
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false},
      {"-https://example.org", false},
      {" https://example.org", false},
      {"ftp://example.org", false},
      {"", false},
  };
  for (auto [address, ok] : cases) EXPECT_EQ(shell_open_allowed(address), ok) << address;
}

TEST(ShellService, OpenHandsTheAddressToTheDesktopAsOneArgument) {
  Recorder rec;
  ShellService shell(rec.launcher());
  // Spaces, quotes, a semicolon and a command substitution must reach the launcher as one
  // untouched argument, which shows no shell parses the address.
  const std::string tricky = "https://example.org/a b;$(rm -rf ~)'\"";
  ASSERT_TRUE(call(shell, "open", {{"path", tricky}}, scopes("shell", "open")));
  ASSERT_EQ(rec.launched.size(), 1u);
  EXPECT_EQ(rec.launched[0], (std::vector<std::string>{"xdg-open", tricky}));

  // A file URL, a bare program path and an option-like string are refused before anything is
  // launched, even with a valid scope.
  for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "--help"}) {
    auto r = call(shell, "open", {{"path", bad}}, scopes("shell", "open"));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, std::string("not allowed to open: ") + bad);
  }
  // Naming a program to open with is refused (this call also passes no scopes); the count staying
  // at 1 confirms nothing started.
  EXPECT_FALSE(call(shell, "open", {{"path", "https://example.org"}, {"with", "firefox"}}));
  EXPECT_EQ(rec.launched.size(), 1u);
}

TEST(ShellService, SpawnOnlyWhatTheScopeNames) {
  TempDir dir;
  Recorder rec;
  // The second argument is the folder where sidecar programs are looked up, as the "program not
  // found" message below shows.
  ShellService shell(rec.launcher(), dir.path());
  const auto scope = scopes("shell", "spawn");
  const struct {
    Json args;
  } refused[] = {
      {{{"program", "sh"}, {"args", {"-c", "id"}}}},
      {{{"program", "bin/tavrel-services"}}},  // not as a sidecar
      {{{"program", "bin/tavrel-services"}, {"options", {{"sidecar", true}}}, {"args", {"--x"}}}},
      {{{"program", "../bin/tavrel-services"}, {"options", {{"sidecar", true}}}}},
  };
  for (const auto& c : refused) {
    auto r = call(shell, "spawn", c.args, scope);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error().message,
              "program not allowed on the configured shell scope: " + c.args["program"].get<std::string>());
  }
  // Without any scope the same sidecar request is refused.
  EXPECT_FALSE(
      call(shell, "spawn", {{"program", "bin/tavrel-services"}, {"options", {{"sidecar", true}}}}, CallScopes{}));

  // The companion program is not shipped: an error, not a start.
  auto missing = call(shell, "spawn", {{"program", "bin/tavrel-services"}, {"options", {{"sidecar", true}}}}, scope);
  ASSERT_FALSE(missing);
  // The "bin/" prefix is dropped and the file name is looked up in the sidecar folder.
  EXPECT_EQ(missing.error().message, "program not found: " + dir.path() + "/tavrel-services");

  // When it is there, it runs and can be ended; nothing else can be.
  const std::string prog = dir.path() + "/tavrel-services";
  // A script that lingers for 30 seconds leaves time to check that the process is alive and then
  // end it.
  std::ofstream(prog) << "#!/bin/sh\nexec sleep 30\n";
  // Gives the owner read, write and execute bits; the launch needs the execute bit.
  std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
  auto started = call(shell, "spawn", {{"program", "bin/tavrel-services"}, {"options", {{"sidecar", true}}}}, scope);
  ASSERT_TRUE(started) << started.error().message;
  const int pid = started.value().get<int>();
  // Signal 0 only tests that the pid exists and may be signalled.
  EXPECT_EQ(::kill(pid, 0), 0);
  // The test's own pid and pid 1 were not started by the service, so kill refuses them.
  EXPECT_FALSE(call(shell, "kill", {{"pid", static_cast<int>(getpid())}}));
  EXPECT_FALSE(call(shell, "kill", {{"pid", 1}}));
  ASSERT_TRUE(call(shell, "kill", {{"pid", pid}}));
  // Bounded wait until the reaper has seen it go.
  bool gone = false;
  // Up to 500 tries 10 ms apart, about five seconds, for the child to be reaped; while it is a
  // zombie, kill(pid, 0) still succeeds.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(call(shell, "kill", {{"pid", pid}})) << "no longer ours to signal";
  // Sidecars start through the service's own process code, not the Launcher, so the recorder stays
  // empty.
  EXPECT_TRUE(rec.launched.empty());
}

TEST(Launch, StartsRealProgramsAndReportsMissingOnes) {
  EXPECT_TRUE(launch_detached({"true"}));
  auto missing = launch_detached({"tavrel-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("tavrel-no-such-program"), std::string::npos);
  // An empty argv yields an error result.
  EXPECT_FALSE(launch_detached({}));
}

TEST(Launch, StartedProgramsInheritOnlyTheStandardStreams) {
  // A descriptor without close-on-exec, as a library might leave one.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Placing a copy at the fixed number 77 gives a descriptor without close-on-exec that is easy to
  // spot in the child's listing.
  const int leaked = ::dup2(pipe_fds[1], 77);
  ASSERT_EQ(leaked, 77);
  const auto out = std::filesystem::temp_directory_path() / ("tavrel-fds-" + std::to_string(::getpid()));
  std::filesystem::remove(out);
  // The child lists its own descriptors into a temporary name and then renames it, so the file
  // appears only when complete and the polling below never reads a partial list.
  ASSERT_TRUE(launch_detached(
      {"sh", "-c",
       "ls /proc/$$/fd > '" + out.string() + ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() + "'"}));
  // Waits up to about two seconds for the listing.
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream listing(out);
  std::vector<std::string> fds;
  for (std::string fd; listing >> fd;) fds.push_back(fd);
  std::filesystem::remove(out);
  ::close(leaked);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ASSERT_FALSE(fds.empty());
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "77"), 0);
  // The pipe's read end, which pipe() opens without close-on-exec, must not arrive in the child
  // either.
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(pipe_fds[0])), 0);
}

TEST(Launch, StartedProgramsDoNotSeeTheHostsOwnRenderingVariables) {
  char a[] = "GDK_GL=disable", b[] = "HOME=/home/u", c[] = "GDK_GL_X=1", d[] = "EMPTY=";
  char* env[] = {a, b, c, d, nullptr};
  // Filtering is by exact name: GDK_GL is removed, while GDK_GL_X (same prefix) and the
  // empty-valued EMPTY are kept, in their original order.
  keep_from_children({"GDK_GL"});
  EXPECT_EQ(child_environment(env), (std::vector<std::string>{"HOME=/home/u", "GDK_GL_X=1", "EMPTY="}));

  // And a real child: the kept name is gone, the rest arrives.
  ::setenv("TAVREL_TEST_KEPT", "1", 1);
  ::setenv("TAVREL_TEST_PASSED", "yes", 1);
  keep_from_children({"TAVREL_TEST_KEPT"});
  const auto out = std::filesystem::temp_directory_path() / ("tavrel-env-" + std::to_string(::getpid()));
  std::filesystem::remove(out);
  ASSERT_TRUE(launch_detached(
      {"sh", "-c", "env > '" + out.string() + ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() + "'"}));
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Resets the filter and removes the variables after the child has written its listing, so later
  // tests see the normal environment.
  keep_from_children({});
  ::unsetenv("TAVREL_TEST_KEPT");
  ::unsetenv("TAVREL_TEST_PASSED");
  std::ifstream listing(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(listing, line);) lines.push_back(line);
  std::filesystem::remove(out);
  ASSERT_FALSE(lines.empty());
  // Exactly one matching line confirms the ordinary variable arrived unchanged.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "TAVREL_TEST_PASSED=yes"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("TAVREL_TEST_KEPT=", 0) == 0; }),
            0);
}

TEST(OpenerService, OpensOnlyWhatItsScopeAllows) {
  Recorder rec;
  OpenerService opener(rec.launcher());
  const auto scope = scopes("opener", "open_url");
  // Each allowed scheme produces one launch, with the URL as the only argument after the opener
  // program.
  for (const char* ok : {"tel:0812", "mailto:a@b.c", "http://x.y/z", "https://x.y/z?q=1"})
    EXPECT_TRUE(call(opener, "open_url", {{"url", ok}}, scope)) << ok;
  ASSERT_EQ(rec.launched.size(), 4u);
  EXPECT_EQ(rec.launched[0], (std::vector<std::string>{"xdg-open", "tel:0812"}));
  // The opener's rules are case-sensitive and refuse file, smb and javascript addresses with a
  // message naming the URL.
  for (const char* bad : {"file:///etc/passwd", "HTTPS://x.y", "smb://host/share", "javascript:1"}) {
    auto r = call(opener, "open_url", {{"url", bad}}, scope);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, std::string("Not allowed to open url ") + bad);
  }
  // A chosen program or a missing scope is refused, and the count staying at 4 shows nothing more
  // was launched.
  EXPECT_FALSE(call(opener, "open_url", {{"url", "https://x.y"}, {"with", "sh"}}, scope));
  EXPECT_FALSE(call(opener, "open_url", {{"url", "https://x.y"}}, CallScopes{}));
  EXPECT_EQ(rec.launched.size(), 4u);
}

TEST(OpenerService, RevealOpensTheFolderThatHoldsTheItem) {
  TempDir dir;
  const std::string file = dir.path() + "/report.xlsx";
  std::ofstream(file) << "x";
  Recorder rec;
  OpenerService opener(rec.launcher());
  ASSERT_TRUE(call(opener, "reveal_item_in_dir", {{"path", file}}));
  ASSERT_EQ(rec.launched.size(), 1u);
  // The launched argument is the folder that holds the file, not the file itself.
  EXPECT_EQ(rec.launched[0], (std::vector<std::string>{"xdg-open", dir.path()}));
  // The item must exist and the path must be absolute.
  EXPECT_FALSE(call(opener, "reveal_item_in_dir", {{"path", dir.path() + "/missing"}}));
  EXPECT_FALSE(call(opener, "reveal_item_in_dir", {{"path", "relative"}}));
}

// What reaches the program's argument list must not be cut short at a NUL.
TEST(ShellAndOpener, PathLikeArgumentsWithNulOrBrokenUtf8AreForbidden) {
  using namespace std::string_literals;
  TempDir dir;
  const std::string file = dir.path() + "/report.xlsx";
  std::ofstream(file) << "x";
  Recorder rec;
  OpenerService opener(rec.launcher());
  ShellService shell(rec.launcher(), dir.path());
  // A scope entry named "tool" that runs /bin/true and accepts any arguments ("args": true), used
  // for the argument checks below.
  ScopeSet with_args;
  with_args.allow = {Json{{"name", "tool"}, {"cmd", "/bin/true"}, {"args", true}}};
  const CallScopes tool{&with_args, nullptr};
  const struct {
    Service* service;
    std::string command;
    Json args;
    std::string refused;  // the text the error names
    CallScopes scopes;
  } cases[] = {
      {&opener, "reveal_item_in_dir", {{"path", file + "\0/x"s}}, file + "\0/x"s, {}},
      {&opener, "reveal_item_in_dir", {{"path", dir.path() + "\0"s}}, dir.path() + "\0"s, {}},
      {&opener, "reveal_item_in_dir", {{"path", file + "\xff"}}, file + "\xff", {}},
      {&opener,
       "open_url",
       {{"url", "https://example.org/\0--x"s}},
       "https://example.org/\0--x"s,
       scopes("opener", "open_url")},
      {&shell, "open", {{"path", "https://example.org/\0x"s}}, "https://example.org/\0x"s, scopes("shell", "open")},
      {&shell, "open", {{"path", "https://example.org/\xc3"}}, "https://example.org/\xc3", scopes("shell", "open")},
      {&shell,
       "spawn",
       {{"program", "bin/tavrel-services\0x"s}, {"options", {{"sidecar", true}}}},
       "bin/tavrel-services\0x"s,
       scopes("shell", "spawn")},
      {&shell, "spawn", {{"program", "tool"}, {"args", {"ok", "a\0b"s}}}, "a\0b"s, tool},
      {&shell, "spawn", {{"program", "tool"}, {"args", {"\xfe"}}}, "\xfe", tool},
  };
  // Every case, whether the bad text is a path, URL, program name or argument, is refused with
  // "forbidden path:" plus the escaped form from paths::shown, so NULs and stray bytes stay
  // visible in the message.
  for (const auto& c : cases) {
    auto r = call(*c.service, c.command, c.args, c.scopes);
    ASSERT_FALSE(r) << c.command << " " << ::testing::PrintToString(c.refused);
    EXPECT_EQ(r.error().message, "forbidden path: " + paths::shown(c.refused)) << c.command;
  }
  // The checks run before launching, so none of the refused calls reached the recorder.
  EXPECT_TRUE(rec.launched.empty());
  // The clean forms still go through.
  ASSERT_TRUE(call(opener, "reveal_item_in_dir", {{"path", file}}));
  ASSERT_TRUE(call(shell, "spawn", {{"program", "tool"}, {"args", {"ok"}}}, tool));
}

// Runs the page script in Node with a stand-in window; skipped without Node.
TEST(OpenerService, PageScriptSendsOnlyOutgoingNewWindowLinks) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs node";
  TempDir dir;
  const std::string js = dir.path() + "/opener.js";
  // The script defines a minimal window object, so the page script can register its click handler
  // and call invoke. The harness then replays each click, writing "open" when invoke was called,
  // or "-" when it was not, plus "!" when the default was prevented.
  std::ofstream(js) << R"JS(
let handler = null;
const calls = [];
globalThis.window = {
  location: new URL('tavrel://localhost/index.html#/event'),
  addEventListener(type, fn) { if (type === 'click') handler = fn; },
  __TAVREL_INTERNALS__: { invoke(cmd, args) { calls.push(cmd + ' ' + args.url); return Promise.resolve(null); } },
};
)JS" << opener_page_script()
                    << R"JS(
const cases = [
  ['https://github.com/x', '_blank', {}],
  ['https://github.com/x', '', {}],
  ['https://github.com/x', '', { ctrlKey: true }],
  ['https://github.com/x', '', { shiftKey: true }],
  ['tavrel://localhost/other', '_blank', {}],
  ['mailto:a@b.c', '_blank', {}],
  ['tel:0812', '_blank', {}],
  ['ftp://host/x', '_blank', {}],
  ['https://github.com/x', '_blank', { altKey: true }],
  ['https://github.com/x', '_blank', { metaKey: true }],
  ['https://github.com/x', '_blank', { button: 1 }],
  ['https://github.com/x', '_blank', { defaultPrevented: true }],
  ['', '_blank', {}],
];
const out = [];
for (const [href, target, mods] of cases) {
  const a = { href, target, closest() { return this; } };
  const e = Object.assign({ button: 0, altKey: false, metaKey: false, ctrlKey: false, shiftKey: false,
    defaultPrevented: false, target: a, preventDefault() { this.defaultPrevented = true; this.cancelled = true; } }, mods);
  const before = calls.length;
  handler(e);
  out.push((calls.length > before ? 'open' : '-') + (e.cancelled ? '!' : ''));
}
console.log(out.join(' '));
console.log(calls.join('\n'));
)JS";
  const std::string result = dir.path() + "/out.txt";
  // Node prints two parts: the line of verdicts, then the invoked commands, one per line.
  ASSERT_EQ(std::system(("node '" + js + "' > '" + result + "'").c_str()), 0);
  std::ifstream in(result);
  std::string verdicts, first_call;
  std::getline(in, verdicts);
  std::getline(in, first_call);
  // A "_blank" target, or a ctrl or shift click, on an outgoing web, mailto or tel link opens it
  // and cancels navigation. Plain clicks, same-app links, ftp, alt, meta, the middle button,
  // already-prevented events and an empty href are left alone.
  EXPECT_EQ(verdicts, "open! - open! open! - open! open! - - - - - -");
  // The command is "opener|open_url", and the url argument is the link's href as given.
  EXPECT_EQ(first_call, "opener|open_url https://github.com/x");
}

}  // namespace
