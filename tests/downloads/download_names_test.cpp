/*
 * Tests the download helpers: which addresses the app may download from, which folder downloads
 * land in, how a suggested name becomes one plain file name, and how a free name is found beside
 * existing files. Folder lookup takes either a Directories map or an environment lookup function,
 * and unused_file_name takes a predicate that says whether a name is taken. That lets these tests
 * run on literal data instead of real folders and files.
 */
#include "shell/downloads/download_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavrel::shell::downloads {
namespace {

// Blobs of the app origin, data URLs and the app's own pages are accepted. Blobs of any other
// origin (including a look-alike host, a userinfo part and "null"), remote http(s) addresses and
// file URLs are refused.
TEST(AppDownloadAddress, OnlyTheAppsOwnPagesBlobsAndData) {
  struct Case {
    const char* uri;
    bool accepted;
  };
  const Case cases[] = {
      {"blob:tavrel://localhost/6f1c2a3e-0b7d-4c55-9a55-1b2c3d4e5f60", true},
      {"data:application/octet-stream;base64,UEsDBA==", true},
      {"tavrel://localhost/assets/logo.svg", true},
      {"blob:tavrel://localhost.evil/6f1c2a3e", false},
      {"blob:tavrel://localhost@evil/6f1c2a3e", false},
      {"blob:https://example.com/6f1c2a3e", false},
      {"blob:null/6f1c2a3e", false},
      {"https://example.com/template-peserta.xlsx", false},
      {"http://127.0.0.1:8000/download-template", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_download_address(c.uri), c.accepted) << c.uri;
}

TEST(DownloadFolder, PrefersTheDownloadFolderThenHome) {
  Directories both;
  // With both entries present, the "Download" entry wins over "Home".
  both.by_name = {{"Home", "/home/op"}, {"Download", "/home/op/Unduhan"}};
  EXPECT_EQ(download_folder(both), "/home/op/Unduhan");

  Directories home_only;
  home_only.by_name = {{"Home", "/home/op"}, {"Document", "/home/op/Docs"}};
  EXPECT_EQ(download_folder(home_only), "/home/op");
}

TEST(DownloadFolder, ComesFromTheUserDirsFileOrHome) {
  // Turns a map into the lookup function resolve_directories takes; a name missing from the map
  // gives nullopt.
  const auto env_of = [](std::map<std::string, std::string> vars) {
    return [vars](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  // No user-dirs file under a config folder that does not exist.
  EXPECT_EQ(download_folder(resolve_directories("app", env_of({{"HOME", "/nonexistent/op"}}))), "/nonexistent/op");
}

TEST(SanitizeFileName, GivesOnePlainFileName) {
  struct Case {
    std::string given, expected;
  };
  // Slashes and backslashes become "_", leading dots are dropped, control bytes (NUL, newline,
  // tab, DEL) become "_", and surrounding spaces are trimmed; a name left empty becomes
  // "download". For example "../../.bashrc" becomes ".._.._.bashrc" and then "_.._.bashrc" once
  // the leading dots go.
  const Case cases[] = {
      {"template-peserta.xlsx", "template-peserta.xlsx"},
      {"report peserta (final).xlsx", "report peserta (final).xlsx"},
      {"Daftar Peserta – Kejuaraan.xlsx", "Daftar Peserta – Kejuaraan.xlsx"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b\\c.txt", "a_b_c.txt"},
      {"..", "download"},
      {".", "download"},
      {"...", "download"},
      {".hidden", "hidden"},
      {"  spaced.txt  ", "spaced.txt"},
      {"", "download"},
      {"   ", "download"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {"del\x7F.txt", "del_.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.given), c.expected) << c.given;
}

TEST(SanitizeFileName, CutsLongNamesKeepingTheExtensionAndWholeCharacters) {
  const std::string ascii = sanitize_file_name(std::string(400, 'a') + ".xlsx");
  // 400 "a"s plus ".xlsx" is 405 bytes, cut to 240 with the extension kept, leaving 235 "a"s.
  EXPECT_EQ(ascii.size(), 240u);
  EXPECT_EQ(ascii.substr(ascii.size() - 5), ".xlsx");

  // "é" is two bytes: the cut must not leave half of one.
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "é";
  const std::string cut = sanitize_file_name(accented + ".txt");
  EXPECT_LE(cut.size(), 240u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
  // 200 "é" are 400 bytes; after dropping ".txt", an even byte count means no character was split.
  EXPECT_EQ((cut.size() - 4) % 2, 0u);

  // A name that is nearly all extension is cut as a whole.
  EXPECT_EQ(sanitize_file_name("x." + std::string(300, 'y')).size(), 240u);
}

TEST(UnusedFileName, NumbersBeforeTheExtension) {
  struct Case {
    std::string name;
    std::set<std::string> existing;
    std::string expected;
  };
  // The number goes before the last extension only ("archive.tar.gz" gives "archive.tar (1).gz"),
  // counting starts at 1, and a gap such as a missing "(1)" is taken first.
  const Case cases[] = {
      {"template-peserta.xlsx", {}, "template-peserta.xlsx"},
      {"template-peserta.xlsx", {"template-peserta.xlsx"}, "template-peserta (1).xlsx"},
      {"template-peserta.xlsx",
       {"template-peserta.xlsx", "template-peserta (1).xlsx", "template-peserta (2).xlsx"},
       "template-peserta (3).xlsx"},
      // A gap is filled: the first free number wins.
      {"r.xlsx", {"r.xlsx", "r (2).xlsx"}, "r (1).xlsx"},
      {"notes", {"notes"}, "notes (1)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"v1.2 report.pdf", {"v1.2 report.pdf"}, "v1.2 report (1).pdf"},
      // Unrelated names do not count as taken.
      {"a.txt", {"a (1).txt", "b.txt"}, "a.txt"},
  };
  for (const auto& c : cases) {
    // A name counts as taken exactly when it is in the case's existing set.
    auto got = unused_file_name(c.name, [&](const std::string& n) { return c.existing.count(n) > 0; });
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(got.value(), c.expected) << c.name;
  }
}

TEST(UnusedFileName, GivesUpAfterTheBound) {
  // Every name is taken and the bound is 5, so the search must fail, with the error naming the
  // requested file.
  auto got = unused_file_name(
      "a.txt", [](const std::string&) { return true; }, 5);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().message.find("a.txt"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::shell::downloads
