/*
 * Checks how dispatch_command handles get_local_ip: its answer equals what
 * system_info::get_local_ip gives, as text or null, whatever the argument value, and only the
 * exact command name gives a result.
 */
#include <gtest/gtest.h>

#include "lib/dispatch.hpp"
#include "system_info/system_info.hpp"

using tavrel::dispatch_command;
using tavrel::shell::Json;

namespace {

TEST(Dispatch, GetLocalIpAnswersTextOrNullWhateverTheArguments) {
  const auto plain = dispatch_command("get_local_ip", Json::object());
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->is_string() || plain->is_null());
  const auto expected = tavrel::system_info::get_local_ip();
  EXPECT_EQ(*plain, expected ? Json(*expected) : Json(nullptr));
  EXPECT_EQ(dispatch_command("get_local_ip", Json{{"probe", "10.0.0.1:1"}, {"x", {1, 2}}}), plain);
  EXPECT_EQ(dispatch_command("get_local_ip", Json(nullptr)), plain);
}

TEST(Dispatch, OnlyTheExactNameIsACommand) {
  using namespace std::string_view_literals;
  // Changed case, a missing or extra character, surrounding spaces, a trailing NUL, the empty name
  // and an unrelated name each give no result.
  for (std::string_view name : {"GET_LOCAL_IP"sv, "Get_local_ip"sv, "get_local_i"sv, "get_local_ipx"sv,
                                " get_local_ip"sv, "get_local_ip "sv, "get_local_ip\0"sv, ""sv, "sql|load"sv})
    EXPECT_FALSE(dispatch_command(name, Json::object())) << name;
}

}  // namespace
