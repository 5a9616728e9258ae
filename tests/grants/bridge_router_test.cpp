/*
 * Checks the helpers that route a page's call to a service: splitting "service|command" names at a
 * bar, telling the app's own origin from any other URL, and shaping the not-found message and the
 * encoded answer.
 */
#include <gtest/gtest.h>

#include "shell/bridge_router.hpp"

using namespace tavrel::shell;

namespace {

TEST(BridgeRouter, ServiceCommandsAreSplitAtTheFirstBar) {
  auto sc = split_service_command("sql|load");
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->service, "sql");
  EXPECT_EQ(sc->command, "load");
  // Only the first bar splits, so "a|b|c" gives service "a" and command "b|c". A command may
  // therefore hold bars of its own.
  auto odd = split_service_command("a|b|c");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->service, "a");
  EXPECT_EQ(odd->command, "b|c");
  // A name with no bar at all gives no service command.
  EXPECT_FALSE(split_service_command("get_local_ip"));
}

TEST(BridgeRouter, OnlyTheAppsOwnOriginIsLocal) {
  // Hosts that only begin with "localhost", a user-info part, a port, another scheme and the empty
  // string must all count as not local.
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"tavrel://localhost/", true},
      {"tavrel://localhost/index.html#/media", true},
      {"tavrel://localhost", true},
      {"tavrel://localhost?x=1", true},
      {"tavrel://localhost.evil/", false},
      {"tavrel://localhost@evil/", false},
      {"tavrel://localhost:8080/", false},
      {"http://localhost/", false},
      {"https://example.org/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_origin(c.url), c.local) << c.url;
}

TEST(BridgeRouter, NotFoundNamesTheCommandAndAnswersEncodeBadText) {
  EXPECT_EQ(command_not_found_message("Get_Local_Ip"), "command Get_Local_Ip not found");
  // An ill-formed byte does not fail the encoding. The answer still comes out, with that byte
  // replaced as shown.
  EXPECT_EQ(encode_answer(Json(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(encode_answer(Json(nullptr)), "null");
}

}  // namespace
