/*
 * Exercises the path layer in three parts: the pure string functions in paths (text validity and
 * escaping for display, normalisation, join, resolve, dirname, basename, extname), the directory
 * table that resolve_directories builds from XDG variables read through an EnvLookup plus a
 * user-dirs.dirs file, and PathService, which exposes those functions as JSON commands. The table
 * from resolve_directories is handed to PathService, and init is called before any command.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "call.hpp"
#include "shell/services/dirs.hpp"
#include "shell/services/path_service.hpp"
#include "shell/services/paths.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;
using tavrel::shell::testing::TempDir;

namespace {

// Builds an EnvLookup over a fixed map that returns nullopt for any name not in it, so tests never
// read the real process environment.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& k) -> std::optional<std::string> {
    auto it = vars.find(k);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Clean text is valid UTF-8 with no NUL byte; shown() escapes only each offending byte, as
// backslash-0 or backslash-x plus two hex digits, and leaves valid multi-byte characters
// untouched.
TEST(Paths, TextThatSystemCallsTakeWhole) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool clean;
    std::string shown;
  } cases[] = {
      {"/home/u/tavrel", true, "/home/u/tavrel"},
      {"", true, ""},
      {"/home/Zoë/€/😀", true, "/home/Zoë/€/😀"},
      {"/a\0b"s, false, "/a\\0b"},
      {"\0"s, false, "\\0"},
      {"/a\xff", false, "/a\\xff"},
      {"/\xc0\xaf", false, "/\\xc0\\xaf"},                    // overlong "/"
      {"/\xed\xa0\x80", false, "/\\xed\\xa0\\x80"},           // a surrogate
      {"/\xf4\x90\x80\x80", false, "/\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"/caf\xc3", false, "/caf\\xc3"},                       // cut short at the end
      {"/caf\xc3(", false, "/caf\\xc3("},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::is_clean_text(c.text), c.clean) << ::testing::PrintToString(c.text);
    EXPECT_EQ(paths::shown(c.text), c.shown) << ::testing::PrintToString(c.text);
  }
}

TEST(Paths, LexicalOperations) {
  const std::pair<const char*, const char*> normal[] = {
      {"", "."},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/../..", "/"},
      {"/a/../../b", "/b"},
      {"a/../..", ".."},
      {"./a/", "a"},
      {"../a/../b", "../b"},
  };
  // Normalisation collapses repeated slashes, drops "." and trailing slashes, and applies ".."
  // lexically: above the root it vanishes ("/../.." gives "/"), but in a relative path it is kept
  // ("a/../.." gives ".."); an empty path becomes ".".
  for (auto [in, out] : normal) EXPECT_EQ(paths::normalize(in), out) << in;

  EXPECT_EQ(paths::join({"/home/u", "tavrel", "db.sqlite"}), "/home/u/tavrel/db.sqlite");
  // Join concatenates and then normalises, so a leading slash on a later part does not restart
  // from the root, empty parts are skipped, and "a" + "b" + "../c" gives "a/c".
  EXPECT_EQ(paths::join({"a/", "/b", "", "../c"}), "a/c");
  EXPECT_EQ(paths::join({}), ".");
  // Resolve restarts at the last absolute part ("/x"), which discards "a"; the working directory
  // is used only when no part is absolute, as the next line shows.
  EXPECT_EQ(paths::resolve({"a", "/x", "b", "../c"}, "/cwd"), "/x/c");
  EXPECT_EQ(paths::resolve({"a", "b"}, "/cwd"), "/cwd/a/b");

  const std::pair<const char*, const char*> dir[] = {{"/a/b", "/a"}, {"/a", "/"},     {"/", "/"}, {"a", "."},
                                                     {"a/b/", "a"},  {"/a//b", "/a"}, {"", "."}};
  for (auto [in, out] : dir) EXPECT_EQ(paths::dirname(in), out) << in;
  EXPECT_EQ(paths::basename("/a/b.txt"), "b.txt");
  EXPECT_EQ(paths::basename("/a/b.txt", ".txt"), "b");
  // The suffix is not removed when it is the whole name.
  EXPECT_EQ(paths::basename(".txt", ".txt"), ".txt");
  EXPECT_EQ(paths::basename("/a/b/"), "b");
  EXPECT_EQ(paths::basename("/"), "");
  EXPECT_EQ(paths::extname("/a/b.tar.gz"), "gz");
  // A leading dot alone does not start an extension, and a dot in a parent folder does not count.
  EXPECT_EQ(paths::extname("/a/.bashrc"), "");
  EXPECT_EQ(paths::extname("/a.d/b"), "");
  EXPECT_TRUE(paths::is_absolute("/x"));
  EXPECT_FALSE(paths::is_absolute("x/y"));
}

TEST(Directories, XdgVariablesAndUserDirs) {
  TempDir tmp;
  const std::string home = tmp.path();
  std::filesystem::create_directories(home + "/cfg");
  // The file uses the user-dirs.dirs syntax with $HOME expansion; XDG_CONFIG_HOME below points the
  // lookup at this file.
  std::ofstream(home + "/cfg/user-dirs.dirs") << "# comment\n"
                                                 "XDG_DOCUMENTS_DIR=\"$HOME/Dokumen\"\n"
                                                 "XDG_DOWNLOAD_DIR=\"/srv/dl/\"\n"
                                                 "XDG_MUSIC_DIR=\"$HOME\"\n";
  // HOME carries a trailing slash and XDG_DATA_HOME a doubled one; the expected results show both
  // are normalised away.
  const auto d = resolve_directories("id.x", env_of({{"HOME", home + "/"},
                                                     {"XDG_DATA_HOME", "/data//"},
                                                     {"XDG_CACHE_HOME", "relative/cache"},
                                                     {"XDG_CONFIG_HOME", home + "/cfg"},
                                                     {"TMPDIR", "/scratch"}}));
  EXPECT_EQ(d.get("Home").value(), home);
  EXPECT_EQ(d.get("Data").value(), "/data");
  EXPECT_EQ(d.get("AppData").value(), "/data/id.x");
  // AppData and AppLocalData both land in the same folder, the data folder plus the identifier.
  EXPECT_EQ(d.get("AppLocalData").value(), "/data/id.x");
  EXPECT_EQ(d.get("AppLog").value(), "/data/id.x/logs");
  // The fallback for Cache is HOME plus ".cache".
  EXPECT_EQ(d.get("Cache").value(), home + "/.cache") << "a relative XDG value is ignored";
  EXPECT_EQ(d.get("AppConfig").value(), home + "/cfg/id.x");
  EXPECT_EQ(d.get("Temp").value(), "/scratch");
  EXPECT_EQ(d.get("Document").value(), home + "/Dokumen");
  EXPECT_EQ(d.get("Download").value(), "/srv/dl");
  // Desktop is not in the file, so it falls back to HOME/Desktop.
  EXPECT_EQ(d.get("Desktop").value(), home + "/Desktop");
  EXPECT_FALSE(d.get("Audio")) << "set to the home folder: not configured";
  EXPECT_FALSE(d.get("Runtime"));
  EXPECT_FALSE(d.get("data")) << "names are case-sensitive";
  // "$APPDATA" resolves to the same value as the AppData directory.
  EXPECT_EQ(*d.variable("$APPDATA"), "/data/id.x");
  EXPECT_FALSE(d.variable("$NOPE"));
}

TEST(PathService, Commands) {
  const auto dirs = resolve_directories("id.x", env_of({{"HOME", "/home/u"}}));
  PathService svc(dirs);
  ServiceEnv env;
  ASSERT_TRUE(svc.init(env));
  // With only HOME set, Data falls back to HOME/.local/share.
  EXPECT_EQ(call(svc, "resolve_directory", {{"directory", "Data"}}).value(), "/home/u/.local/share");
  // The optional path is normalised and then appended, so "x/../y" contributes just "y".
  EXPECT_EQ(call(svc, "resolve_directory", {{"directory", "AppData"}, {"path", "x/../y"}}).value(),
            "/home/u/.local/share/id.x/y");
  EXPECT_FALSE(call(svc, "resolve_directory", {{"directory", "Nope"}}));
  // A non-string argument is rejected rather than converted.
  EXPECT_FALSE(call(svc, "resolve_directory", {{"directory", 4}}));
  EXPECT_EQ(call(svc, "join", {{"paths", {"/home/u/.local/share", "tavrel"}}}).value(), "/home/u/.local/share/tavrel");
  EXPECT_FALSE(call(svc, "join", {{"paths", {"a", 1}}}));
  EXPECT_EQ(call(svc, "normalize", {{"path", "/a/../b"}}).value(), "/b");
  EXPECT_EQ(call(svc, "dirname", {{"path", "/a/b"}}).value(), "/a");
  EXPECT_EQ(call(svc, "basename", {{"path", "/a/b.db"}, {"ext", ".db"}}).value(), "b");
  EXPECT_EQ(call(svc, "extname", {{"path", "/a/b.db"}}).value(), "db");
  EXPECT_EQ(call(svc, "is_absolute", {{"path", "a"}}).value(), false);
  EXPECT_TRUE(call(svc, "resolve", {{"paths", {"/x", "y"}}}).value() == "/x/y");
  EXPECT_FALSE(call(svc, "sep", Json::object()));
}

}  // namespace
