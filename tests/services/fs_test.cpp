/*
 * Tests FsService and its path check against real folders under a temporary home. The fixture
 * resolves the XDG folders from a fake HOME and builds the app's compiled grants. It then asks
 * check_call for the scopes each fs command gets from the 'main' window, so every call here runs
 * with the scopes a page would get. check_fs_path is called directly for the bare decision. fs()
 * makes full calls, which run on the service's own thread and answer through the bounded wait in
 * call.hpp. Later tests cover file work, refusal of NUL and broken UTF-8 in any path argument,
 * errors from exists, unsupported handle commands, and ordered calls off the caller's thread.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "call.hpp"
#include "lib/grants_table.hpp"
#include "shell/core/context.hpp"
#include "shell/services/dirs.hpp"
#include "shell/services/fs_service.hpp"
#include "shell/services/paths.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;
using tavrel::shell::testing::call_with_thread;
using tavrel::shell::testing::TempDir;
namespace stdfs = std::filesystem;

namespace {

// Folders under a temporary home; the scopes are the app's real grants.
class Fs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    // The home name holds '[', ']' and '*'. Every scope check below therefore also shows these
    // folder characters are not read as pattern syntax.
    home_ = tmp_.path() + "/home [x]*";  // glob syntax in the folder's own name
    stdfs::create_directories(home_);
    const std::map<std::string, std::string> env{{"HOME", home_}};
    // Only HOME is set; every other variable answers none, so each folder falls back to its place
    // under HOME.
    dirs_ = resolve_directories("org.example.tavrel", [env](const std::string& k) -> std::optional<std::string> {
      auto it = env.find(k);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    // Both folders must resolve. Data is created up front; AppData is left for each test to
    // create.
    data_ = dirs_.get("Data").value();
    app_data_ = dirs_.get("AppData").value();
    stdfs::create_directories(data_);
    auto g = tavrel::build_grants();
    ASSERT_TRUE(g);
    grants_ = std::move(g.value());
    fs_ = std::make_unique<FsService>(dirs_);
  }

  // These are the scopes a 'main' window on the app's own page gets. A refused command records a
  // failure and falls back to empty scopes, which allow nothing.
  CallScopes scopes(const std::string& command) {
    auto s = check_call(grants_, "fs", command, "main", true);
    EXPECT_TRUE(s) << command;
    return s ? s.value() : CallScopes{};
  }
  // Every fs call carries the real scopes of that command.
  Result<Json> fs(const std::string& command, const Json& args) { return call(*fs_, command, args, scopes(command)); }

  TempDir tmp_;
  std::string home_, data_, app_data_;
  Directories dirs_;
  CompiledGrants grants_;
  std::unique_ptr<FsService> fs_;
};

TEST_F(Fs, FoldersFollowXdgAndTheIdentifier) {
  // Data is the XDG data home itself. The per-app folders add the identifier, and $APPLOG is
  // 'logs' under AppData.
  EXPECT_EQ(data_, home_ + "/.local/share");
  EXPECT_EQ(app_data_, home_ + "/.local/share/org.example.tavrel");
  EXPECT_EQ(dirs_.get("AppConfig").value(), home_ + "/.config/org.example.tavrel");
  EXPECT_EQ(dirs_.get("AppCache").value(), home_ + "/.cache/org.example.tavrel");
  EXPECT_EQ(*dirs_.variable("$APPLOG"), home_ + "/.local/share/org.example.tavrel/logs");
}

TEST_F(Fs, ScopeCheckOnNormalisedPaths) {
  struct Case {
    std::string command;
    std::string path;
    bool allowed;
  };
  const std::string d = data_;
  const std::string a = app_data_;
  const Case cases[] = {
      {"exists", d + "/tavrel", true},
      {"mkdir", d + "/tavrel", true},
      {"remove", d + "/tavrel", true},
      {"exists", d + "/tavrel/tavrel.db", false},  // one level only in the data folder
      {"exists", d, false},
      {"exists", d + "/", false},
      {"exists", d + "//tavrel/", true},
      {"exists", d + "/./tavrel", true},
      {"exists", d + "/x/../tavrel", true},
      {"exists", d + "/tavrel/../../escape", false},
      {"exists", d + "/../share2/x", false},
      {"exists", home_ + "/Documents/report.xlsx", false},
      {"exists", "/etc/passwd", false},
      {"exists", a, true},
      {"read_dir", a + "/deep/er/still", true},  // any depth in the app's folders
      {"write_text_file", a + "/logs/a/b.txt", true},
      {"write_text_file", d + "/tavrel/deeper.txt", false},
      {"exists", a + "/../../../../etc/passwd", false},
      {"exists", "relative/tavrel", false},
  };
  for (const auto& c : cases) {
    auto r = check_fs_path(c.path, std::nullopt, dirs_, scopes(c.command));
    EXPECT_EQ(r.ok(), c.allowed) << c.command << " " << c.path;
    if (!r.ok()) {
      // rfind at position 0 checks that the message starts with the prefix.
      EXPECT_EQ(r.error().message.rfind("forbidden path: ", 0), 0u);
    }
  }
  // The refusal shows the normalised path, not the text that was sent.
  auto outside = fs("exists", {{"path", home_ + "/Documents/../Documents/x"}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "forbidden path: " + home_ + "/Documents/x");
}

TEST_F(Fs, BaseFolderIsJoinedBeforeTheCheck) {
  const auto exists = scopes("exists");
  // With a base folder, the relative path is joined to it, and the joined, normalised path is what
  // comes back.
  EXPECT_EQ(check_fs_path("tavrel", std::string("Data"), dirs_, exists).value(), data_ + "/tavrel");
  EXPECT_FALSE(check_fs_path("../escape", std::string("Data"), dirs_, exists));
  EXPECT_FALSE(check_fs_path("a/b", std::string("Data"), dirs_, exists));
  EXPECT_TRUE(check_fs_path("a/b", std::string("AppData"), dirs_, exists));
  // An unknown base folder name is refused.
  EXPECT_FALSE(check_fs_path("x", std::string("NoSuchFolder"), dirs_, exists));
  EXPECT_FALSE(check_fs_path(data_ + "/tavrel", std::nullopt, dirs_, CallScopes{})) << "no scope, no access";
}

// Every entry under a folder with its contents, to see that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk on an error instead of throwing.
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string content = "<dir>";
    if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Folders record '<dir>' and files their contents, so any creation, removal or write shows up
    // as a difference.
    out[it->path().string()] = content;
  }
  return out;
}

// A NUL cuts the path short at the system call while the scope check saw it
// whole; bytes that are no UTF-8 are refused alike, before any normalising.
TEST_F(Fs, PathsWithNulOrBrokenUtf8AreForbiddenInEveryCommand) {
  stdfs::create_directories(data_ + "/other-program");
  std::ofstream(data_ + "/other-program/keep.txt") << "theirs";
  stdfs::create_directories(data_ + "/tavrel");
  std::ofstream(data_ + "/tavrel/tavrel.db") << "ours";
  stdfs::create_directories(app_data_ + "/notes");
  std::ofstream(app_data_ + "/notes/a.txt") << "note";
  const auto before = snapshot(home_);
  ASSERT_FALSE(before.empty());

  const std::string nul = std::string(1, '\0');
  const std::string d = data_;
  const std::string bad_names[] = {
      nul + "x",
      "tavrel" + nul,
      "\xff"
      "x",
      "tavrel\xc3",
      "\xc0\xaf"
      "tavrel",  // an overlong "/"
  };
  // This first text puts the NUL inside the Data folder's own part of the path; the names below
  // are added under Data.
  std::vector<std::string> bad_texts{d + nul + "/tavrel"};
  for (const auto& n : bad_names) bad_texts.push_back(d + "/" + n);
  // One argument set serves every command: options for recursive mkdir and remove and for
  // appending writes, text data, and a length for truncate.
  const Json write = {{"options", {{"recursive", true}, {"append", true}}}, {"data", "x"}, {"len", 0}};
  struct Form {
    std::string command;
    std::string path_key, base_key;
  };
  // Each two-path command appears twice, so the bad text is tried in each of its path keys in
  // turn.
  const Form forms[] = {
      {"exists", "path", "baseDir"},
      {"mkdir", "path", "baseDir"},
      {"remove", "path", "baseDir"},
      {"read_dir", "path", "baseDir"},
      {"read_file", "path", "baseDir"},
      {"read_text_file", "path", "baseDir"},
      {"write_file", "path", "baseDir"},
      {"write_text_file", "path", "baseDir"},
      {"truncate", "path", "baseDir"},
      {"rename", "oldPath", "oldPathBaseDir"},
      {"rename", "newPath", "newPathBaseDir"},
      {"copy_file", "fromPath", "fromPathBaseDir"},
      {"copy_file", "toPath", "toPathBaseDir"},
  };
  // The other path of a two-path call is a good one.
  const auto call_with = [&](const Form& f, const std::string& path, const std::optional<std::string>& base) {
    Json args = write;
    // write_file takes a byte array rather than text.
    if (f.command == "write_file") args["data"] = {120};
    // Every two-path key first gets the good path, then the key under test is overwritten with the
    // bad text.
    for (const char* k : {"oldPath", "newPath", "fromPath", "toPath"}) args[k] = d + "/tavrel";
    args[f.path_key] = path;
    if (base) args["options"][f.base_key] = *base;
    return fs(f.command, args);
  };
  for (const auto& f : forms) {
    for (const auto& bad : bad_texts) {
      auto r = call_with(f, bad, std::nullopt);
      ASSERT_FALSE(r) << f.command << " " << f.path_key << " " << ::testing::PrintToString(bad);
      // The message carries the path as paths::shown renders it, so raw NUL and broken bytes
      // appear in that form.
      EXPECT_EQ(r.error().message, "forbidden path: " + paths::shown(bad)) << f.command;
    }
    // The same names relative to the base folder, and broken base-folder names.
    for (const auto& rel : bad_names) {
      auto b = call_with(f, rel, std::string("Data"));
      ASSERT_FALSE(b) << f.command << " base Data " << ::testing::PrintToString(rel);
      EXPECT_EQ(b.error().message, "forbidden path: " + paths::shown(rel)) << f.command;
    }
    // The base folder name itself may carry a NUL or a broken byte. It is refused and named in the
    // message.
    for (const std::string& base : {"Data" + nul, "Data" + nul + "x", std::string("Da\xfft")}) {
      auto r = call_with(f, "tavrel", base);
      ASSERT_FALSE(r) << f.command << " base " << ::testing::PrintToString(base);
      EXPECT_EQ(r.error().message, "forbidden path: " + paths::shown(base)) << f.command;
    }
  }
  // Refusal must come before any file system work, so the whole home tree is unchanged.
  EXPECT_EQ(snapshot(home_), before) << "nothing may change in the user's folders";
}

TEST_F(Fs, DenyEntriesWin) {
  ScopeSet service;
  service.allow = {Json{{"path", "$APPDATA/**"}}};
  service.deny = {Json{{"path", "$APPDATA/secret/**"}}};
  const CallScopes s{nullptr, &service};
  EXPECT_TRUE(check_fs_path(app_data_ + "/open/x", std::nullopt, dirs_, s));
  EXPECT_FALSE(check_fs_path(app_data_ + "/secret/x", std::nullopt, dirs_, s));
  ScopeSet broken;
  broken.allow = {Json{{"path", "$APPDATA/**"}}};
  broken.deny = {Json{{"path", "$APPDATA/[unclosed"}}};
  // A deny pattern that cannot be parsed refuses every path.
  EXPECT_FALSE(check_fs_path(app_data_ + "/x", std::nullopt, dirs_, CallScopes{nullptr, &broken}));
}

TEST_F(Fs, DatabaseFolderLifecycle) {
  const std::string folder = data_ + "/tavrel";
  EXPECT_EQ(fs("exists", {{"path", folder}}).value(), false);
  ASSERT_TRUE(fs("mkdir", {{"path", folder}}));
  EXPECT_TRUE(stdfs::is_directory(folder));
  EXPECT_EQ(fs("exists", {{"path", folder}}).value(), true);
  // Without recursive, mkdir fails on an existing folder; with it, the same call succeeds.
  EXPECT_FALSE(fs("mkdir", {{"path", folder}})) << "exists already";
  EXPECT_TRUE(fs("mkdir", {{"path", folder}, {"options", {{"recursive", true}}}}));
  std::ofstream(folder + "/tavrel.db") << "x";
  EXPECT_FALSE(fs("remove", {{"path", folder}})) << "not empty";
  ASSERT_TRUE(fs("remove", {{"path", folder}, {"options", {{"recursive", true}}}}));
  EXPECT_FALSE(stdfs::exists(folder));
  auto again = fs("remove", {{"path", folder}});
  ASSERT_FALSE(again);
  // A second remove answers the system's error text for a missing path.
  EXPECT_NE(again.error().message.find("No such file"), std::string::npos);
}

TEST_F(Fs, RecursiveRemoveDoesNotFollowLinks) {
  const std::string outside = tmp_.path() + "/keep";
  stdfs::create_directories(outside);
  std::ofstream(outside + "/precious") << "x";
  stdfs::create_directories(data_ + "/tavrel");
  // A link inside the folder points out of the fake home, to a folder in the temporary root.
  stdfs::create_directory_symlink(outside, data_ + "/tavrel/link");
  ASSERT_TRUE(fs("remove", {{"path", data_ + "/tavrel"}, {"options", {{"recursive", true}}}}));
  // The link is removed; what it points at stays.
  EXPECT_TRUE(stdfs::exists(outside + "/precious"));
}

TEST_F(Fs, FilesInTheAppFolders) {
  const std::string dir = app_data_ + "/notes";
  ASSERT_TRUE(fs("mkdir", {{"path", dir}, {"options", {{"recursive", true}}}}));
  ASSERT_TRUE(fs("write_text_file", {{"path", dir + "/a.txt"}, {"data", "hello"}}));
  ASSERT_TRUE(fs("write_text_file", {{"path", dir + "/a.txt"}, {"data", " world"}, {"options", {{"append", true}}}}));
  EXPECT_EQ(fs("read_text_file", {{"path", dir + "/a.txt"}}).value(), "hello world");
  // With baseDir, the relative path lands under AppData: the same file as dir + "/b.bin".
  ASSERT_TRUE(
      fs("write_file", {{"path", "notes/b.bin"}, {"data", {0, 255, 7}}, {"options", {{"baseDir", "AppData"}}}}));
  EXPECT_EQ(fs("read_file", {{"path", dir + "/b.bin"}}).value(), Json({0, 255, 7}));
  // 256 does not fit a byte and is refused. createNew refuses a file that already exists.
  EXPECT_FALSE(fs("write_file", {{"path", dir + "/c.bin"}, {"data", {256}}}));
  EXPECT_FALSE(fs("write_file", {{"path", dir + "/b.bin"}, {"data", {1}}, {"options", {{"createNew", true}}}}));
  ASSERT_TRUE(fs("copy_file", {{"fromPath", dir + "/a.txt"}, {"toPath", dir + "/c.txt"}}));
  ASSERT_TRUE(fs("rename", {{"oldPath", dir + "/c.txt"}, {"newPath", dir + "/d.txt"}}));
  // The copy holds "hello world"; truncating to 5 bytes leaves "hello".
  ASSERT_TRUE(fs("truncate", {{"path", dir + "/d.txt"}, {"len", 5}}));
  EXPECT_EQ(fs("read_text_file", {{"path", dir + "/d.txt"}}).value(), "hello");

  auto listing = fs("read_dir", {{"path", dir}});
  ASSERT_TRUE(listing);
  std::set<std::string> names;
  for (const auto& e : listing.value()) {
    names.insert(e["name"].get<std::string>());
    EXPECT_TRUE(e["isFile"].get<bool>());
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.bin", "d.txt"}));

  // Each path of a two-path call is checked.
  auto out = fs("rename", {{"oldPath", dir + "/d.txt"}, {"newPath", home_ + "/stolen.txt"}});
  // Only the second path is outside the scopes, yet the whole call fails and the first file stays.
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "forbidden path: " + home_ + "/stolen.txt");
  EXPECT_TRUE(stdfs::exists(dir + "/d.txt"));
  // A source outside the scopes is refused just like a target.
  EXPECT_FALSE(fs("copy_file", {{"fromPath", "/etc/hostname"}, {"toPath", dir + "/h"}}));
}

TEST_F(Fs, HandleCommandsAreNotSupported) {
  // Commands that need an open handle answer one fixed error, even though some of them are
  // granted.
  for (const char* c : {"create", "ftruncate", "write", "read_text_file_lines", "read_text_file_lines_next"}) {
    auto r = fs(c, {{"path", app_data_ + "/x"}});
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().message, "not supported on this platform");
  }
}

TEST_F(Fs, NeedsTheIdentityWhenNoFoldersAreGiven) {
  FsService plain;
  ServiceEnv env;
  // With no folders passed in and no package identifier, init fails; the identifier alone is
  // enough.
  EXPECT_FALSE(plain.init(env));
  PackageInfo package;
  package.identifier = "org.example.tavrel";
  env.package = &package;
  EXPECT_TRUE(plain.init(env));
}

TEST_F(Fs, ExistsAnswersAnErrorWhenItCannotTell) {
  stdfs::create_directories(app_data_);
  std::ofstream(app_data_ + "/plain") << "x";
  // A link to itself: the link exists, but any lookup through it fails.
  stdfs::create_symlink("loop", app_data_ + "/loop");
  struct Case {
    std::string path;
    std::optional<bool> answer;  // none: an error
  };
  // 'plain/x' answers false. The loop and a 300-byte name, past the usual 255-byte limit on one
  // name, answer an error instead.
  std::vector<Case> cases = {
      {app_data_ + "/plain", true},
      {app_data_ + "/missing", false},
      // A file where a folder should be: the entry cannot be there.
      {app_data_ + "/plain/x", false},
      {app_data_ + "/loop", true},  // the link itself exists
      {app_data_ + "/loop/x", std::nullopt},
      {app_data_ + "/" + std::string(300, 'n'), std::nullopt},
  };
  // Root reads every folder, so a permission case only tells something to others.
  if (::geteuid() != 0) {
    stdfs::create_directories(app_data_ + "/closed/inner");
    stdfs::permissions(app_data_ + "/closed", stdfs::perms::none);
    cases.push_back({app_data_ + "/closed/inner", std::nullopt});
  }
  for (const auto& c : cases) {
    auto r = fs("exists", {{"path", c.path}});
    if (c.answer) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().message;
      EXPECT_EQ(r.value(), *c.answer) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path << " answered " << r.value();
      // Every such error starts with "cannot check <path>: ".
      EXPECT_EQ(r.error().message.rfind("cannot check " + c.path + ": ", 0), 0u) << r.error().message;
    }
  }
  std::error_code ec;
  // Permissions are restored so TempDir can remove the tree.
  stdfs::permissions(app_data_ + "/closed", stdfs::perms::owner_all, ec);
}

// A large folder or file must not hold up the windows: the work runs on the
// runtime, and calls still answer in the order they were made.
TEST_F(Fs, WorkRunsOffTheCallersThreadInCallOrder) {
  const std::string dir = app_data_ + "/big";
  ASSERT_TRUE(fs("mkdir", {{"path", dir}, {"options", {{"recursive", true}}}}));
  ASSERT_TRUE(fs("write_text_file", {{"path", dir + "/a.txt"}, {"data", "abc"}}));
  for (const auto& [command, args] :
       std::vector<std::pair<std::string, Json>>{{"read_file", {{"path", dir + "/a.txt"}}},
                                                 {"read_text_file", {{"path", dir + "/a.txt"}}},
                                                 {"exists", {{"path", dir}}},
                                                 {"remove", {{"path", dir}, {"options", {{"recursive", true}}}}}}) {
    auto answer = call_with_thread(*fs_, command, args, scopes(command));
    ASSERT_TRUE(answer.result) << command << ": " << answer.result.error().message;
    // Each reply must come on a thread other than the test's own.
    EXPECT_NE(answer.thread, std::this_thread::get_id()) << command;
  }
  EXPECT_FALSE(stdfs::exists(dir));

  // Not awaited in between: each call still sees the one before it done.
  std::vector<std::future<Result<Json>>> answers;
  // Sends without waiting. The futures keep the order in which the calls were made.
  const auto send = [&](const std::string& command, const Json& args) {
    auto p = std::make_shared<std::promise<Result<Json>>>();
    answers.push_back(p->get_future());
    fs_->call(command, args, {"main", "tavrel://localhost/"}, scopes(command),
              [p](Result<Json> r) { p->set_value(std::move(r)); });
  };
  // Each round makes five calls: mkdir, write, read, remove, exists. The answers checked below
  // hold only if every call runs after the one before it has finished.
  for (int i = 0; i < 20; ++i) {
    send("mkdir", {{"path", dir}});
    send("write_text_file", {{"path", dir + "/n.txt"}, {"data", std::to_string(i)}});
    send("read_text_file", {{"path", dir + "/n.txt"}});
    send("remove", {{"path", dir}, {"options", {{"recursive", true}}}});
    send("exists", {{"path", dir}});
  }
  for (std::size_t k = 0; k < answers.size(); ++k) {
    ASSERT_EQ(answers[k].wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = answers[k].get();
    ASSERT_TRUE(r) << k << ": " << r.error().message;
    if (k % 5 == 2) {
      // k / 5 is the round: answer 12 is round 2's read, so it must be "2".
      EXPECT_EQ(r.value(), std::to_string(k / 5));
    }
    if (k % 5 == 4) {
      // Each round's exists comes after its remove, so it answers false.
      EXPECT_EQ(r.value(), false);
    }
  }
}

}  // namespace
