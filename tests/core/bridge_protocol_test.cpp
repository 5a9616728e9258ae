/*
 * Checks the pure helpers of the bridge protocol: splitting a service command, deciding whether a
 * page URL is the app's own origin, wording the not-found error, encoding answers, accepting a
 * request only with the view's exact key, and making those keys. Each case table pairs an input
 * with its expected outcome and prints the input when a check fails. No router or web view is
 * involved; every helper is called directly with literal values.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/core/bridge_protocol.hpp"

using namespace tavrel::shell;

namespace {

// Only the first bar separates: "a|b|c" gives service "a" and command "b|c". A name with no bar,
// such as "get_local_ip", yields an empty result.
TEST(BridgeRouter, ServiceCommandsAreSplitAtTheFirstBar) {
  auto sc = split_service_command("sql|load");
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->service, "sql");
  EXPECT_EQ(sc->command, "load");
  auto odd = split_service_command("a|b|c");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->service, "a");
  EXPECT_EQ(odd->command, "b|c");
  EXPECT_FALSE(split_service_command("get_local_ip"));
}

// Scheme and host must match exactly and be followed by "/", "?", "#" or the end of the text. A
// longer host, a userinfo part, a port, another scheme or an empty string all count as foreign.
TEST(BridgeRouter, OnlyTheAppsOwnOriginIsLocal) {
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
  // 0xFF cannot start a UTF-8 sequence, so the encoded string carries U+FFFD (bytes EF BF BD) in
  // its place instead of the answer failing.
  EXPECT_EQ(encode_answer(Json(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(encode_answer(Json(nullptr)), "null");
}

// Only the bridge script of the app's top-level page holds its view's key;
// every other frame can post to the handler but not with that key.
TEST(BridgeRouter, RequestsWithoutTheViewsKeyAreRefused) {
  // Same shape as make_bridge_key output: 32 lowercase hex characters.
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string refused(bridge_refusal);
  // Refused keys cover a missing key, an empty one, one character short (31), one too long (33),
  // the first character changed, and the right key wrapped in an array. A missing, empty or
  // non-string "cmd", or a request that is not an object, gives the generic invalid-request error
  // instead.
  const struct {
    Json request;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"cmd", "get_local_ip"}, {"args", {{"a", 1}}}, {"key", key}}, ""},
      {{{"cmd", "sql|load"}, {"key", key}}, ""},
      {{{"cmd", "get_local_ip"}, {"args", Json::object()}}, refused},
      {{{"cmd", "get_local_ip"}, {"key", ""}}, refused},
      {{{"cmd", "get_local_ip"}, {"key", key.substr(0, 31)}}, refused},
      {{{"cmd", "get_local_ip"}, {"key", key + "0"}}, refused},
      {{{"cmd", "get_local_ip"}, {"key", "1123456789abcdef0123456789abcdef"}}, refused},
      {{{"cmd", "get_local_ip"}, {"key", Json::array({key})}}, refused},
      {{{"key", key}}, "invalid bridge request"},
      {{{"cmd", ""}, {"key", key}}, "invalid bridge request"},
      {{{"cmd", 7}, {"key", key}}, "invalid bridge request"},
      {Json(nullptr), "invalid bridge request"},
      {Json("get_local_ip"), "invalid bridge request"},
  };
  for (const auto& c : cases) {
    auto r = read_bridge_request(c.request, key);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.request.dump() << ": " << r.error().message;
      EXPECT_EQ(r.value().cmd, c.request["cmd"]);
      // The second accepted case has no "args", so the parsed args must fall back to an empty
      // object.
      EXPECT_EQ(r.value().args, c.request.value("args", Json::object()));
    } else {
      ASSERT_FALSE(r) << c.request.dump();
      EXPECT_EQ(r.error().message, c.error) << c.request.dump();
    }
  }
  // A view without a key accepts nothing, not even an empty key.
  EXPECT_FALSE(read_bridge_request({{"cmd", "get_local_ip"}, {"key", ""}}, ""));
}

TEST(BridgeRouter, EveryViewGetsAnUnguessableKey) {
  std::set<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    const std::string k = make_bridge_key();
    EXPECT_EQ(k.size(), 32u);
    EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos) << k;
    keys.insert(k);
  }
  // Sixty-four draws must all differ; any repeat would shrink the set below 64.
  EXPECT_EQ(keys.size(), 64u);
}

}  // namespace
