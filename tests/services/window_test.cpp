/*
 * Tests WindowService and WebviewService against FakeWindows, an in-memory WindowHost that records
 * windows by label, keeps their fullscreen flags, and can report a fixed WindowState. The fixture
 * creates a "main" window on the fake and hands it to both services through ServiceEnv::windows.
 * Commands then go through call(), some with a Caller naming another window, so that commands
 * given no label act on that window. The tests cover create defaults and option checks, fullscreen
 * and destroy on the calling window, query answers with and without host state, and services that
 * have no host at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "call.hpp"
#include "shell/services/window_services.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;

namespace {

class FakeWindows : public WindowHost {
 public:
  // A std::map keeps labels sorted, so window_labels lists them in label order, which the get_all
  // commands pass on.
  std::map<std::string, WindowConfig> windows;
  // Kept separately from windows: destroy erases only the config, so a destroyed label's flag
  // stays behind here.
  std::map<std::string, bool> fullscreen;
  // When false, state() defers to the base WindowHost; when true, it answers the fixed values
  // below for any label.
  bool has_state = false;

  Result<void> create_window(const WindowConfig& c) override {
    windows[c.label] = c;
    fullscreen[c.label] = c.fullscreen;
    return {};
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& [l, _] : windows) out.push_back(l);
    return out;
  }
  Result<void> set_fullscreen(const std::string& l, bool on) override {
    // Unknown labels are errors here, which the ghost-label checks rely on.
    if (!windows.count(l)) return make_error("no window " + l);
    fullscreen[l] = on;
    return {};
  }
  Result<bool> is_fullscreen(const std::string& l) const override {
    if (!windows.count(l)) return make_error("no window " + l);
    return fullscreen.at(l);
  }
  Result<void> destroy(const std::string& l) override {
    if (!windows.erase(l)) return make_error("no window " + l);
    return {};
  }
  Result<std::string> title(const std::string& l) const override {
    if (!windows.count(l)) return make_error("no window " + l);
    return windows.at(l).title;
  }
  Result<WindowState> state(const std::string& l) const override {
    if (!has_state) return WindowHost::state(l);
    WindowState s;
    s.inner_width = 1600;
    s.inner_height = 1000;
    s.scale_factor = 1.25;
    s.maximized = true;
    s.dark_theme = true;
    return s;
  }
};

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made directly on the fake before the services are initialized, so it exists for every test.
    host_.create_window(WindowConfig{"main", "index.html", "TAVREL", 1280, 800});
    ServiceEnv env;
    env.windows = &host_;
    ASSERT_TRUE(window_.init(env));
    ASSERT_TRUE(webview_.init(env));
  }
  FakeWindows host_;
  WindowService window_;
  WebviewService webview_;
  // Commands sent with this caller come from the window whose label is its first field.
  const Caller media_{"tab-1700000000000", "tavrel://localhost/"};
};

TEST_F(Windows, CreateWebviewWindowWithShellDefaults) {
  ASSERT_TRUE(call(webview_, "create_webview_window",
                   {{"options", {{"label", "tab-1700000000000"}, {"url", "/#/media"}, {"title", "Media"}}}}));
  const WindowConfig& c = host_.windows.at("tab-1700000000000");
  EXPECT_EQ(c.url, "/#/media");
  EXPECT_EQ(c.title, "Media");
  // No width or height was given, so the command fills in 800 by 600.
  EXPECT_EQ(c.width, 800);
  EXPECT_EQ(c.height, 600);
  EXPECT_FALSE(c.fullscreen);

  ASSERT_TRUE(call(webview_, "create_webview_window",
                   {{"options", {{"label", "tab-2"}, {"width", 640}, {"height", 480.5}, {"fullscreen", true}}}}));
  // A fractional height is kept, not rounded.
  EXPECT_EQ(host_.windows.at("tab-2").height, 480.5);
  EXPECT_TRUE(host_.windows.at("tab-2").fullscreen);

  auto taken = call(webview_, "create_webview_window", {{"options", {{"label", "main"}}}});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message, "a window with label main already exists");
  for (const Json& bad :
       {Json{{"options", {{"label", ""}}}}, Json{{"options", {{"label", "a b"}}}}, Json{{"options", {{"title", "x"}}}},
        Json{{"label", "flat"}}, Json{{"options", {{"label", "w"}, {"width", -1}}}},
        Json{{"options", {{"label", "w"}, {"height", "tall"}}}}})
    EXPECT_FALSE(call(webview_, "create_webview_window", bad)) << bad.dump();
  // Still three: the taken label and every bad option set created nothing.
  EXPECT_EQ(host_.windows.size(), 3u);

  auto all = call(webview_, "get_all_webviews", Json::object());
  ASSERT_TRUE(all);
  EXPECT_EQ(all.value().size(), 3u);
  // Entries come in label order, main first, and each webview names the window it belongs to.
  EXPECT_EQ(all.value()[0], Json({{"label", "main"}, {"windowLabel", "main"}}));
}

TEST_F(Windows, FullScreenActsOnTheCallingWindowUnlessLabelled) {
  host_.create_window(WindowConfig{"tab-1700000000000"});
  // Without a label, the command acts on the caller's window and leaves main alone.
  ASSERT_TRUE(call(window_, "set_fullscreen", {{"value", true}}, {}, media_));
  EXPECT_TRUE(host_.fullscreen.at("tab-1700000000000"));
  EXPECT_FALSE(host_.fullscreen.at("main"));
  EXPECT_EQ(call(window_, "is_fullscreen", Json::object(), {}, media_).value(), true);
  ASSERT_TRUE(call(window_, "set_fullscreen", {{"label", "main"}, {"value", true}}, {}, media_));
  EXPECT_TRUE(host_.fullscreen.at("main"));
  // A non-boolean value and an unknown label both fail.
  EXPECT_FALSE(call(window_, "set_fullscreen", {{"value", "yes"}}));
  EXPECT_FALSE(call(window_, "set_fullscreen", {{"label", "ghost"}, {"value", true}}));
  // Without a caller, the command answers for main, whose title was set in SetUp.
  EXPECT_EQ(call(window_, "title", Json::object()).value(), "TAVREL");
  EXPECT_EQ(call(window_, "get_all_windows", Json::object()).value(), Json({"main", "tab-1700000000000"}));
  ASSERT_TRUE(call(window_, "destroy", Json::object(), {}, media_));
  EXPECT_EQ(host_.windows.count("tab-1700000000000"), 0u);
}

TEST_F(Windows, QueriesAnswerFromTheBackendOrSayNotSupported) {
  // With no host state, every query fails with the same message.
  auto unsupported = call(window_, "inner_size", Json::object());
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message, "not supported on this platform");
  EXPECT_EQ(call(window_, "current_monitor", Json::object()).error().message, "not supported on this platform");

  host_.has_state = true;
  EXPECT_EQ(call(window_, "inner_size", Json::object()).value(), Json({{"width", 1600}, {"height", 1000}}));
  EXPECT_EQ(call(window_, "scale_factor", Json::object()).value(), 1.25);
  EXPECT_EQ(call(window_, "is_maximized", Json::object()).value(), true);
  // is_focused answers false because the fake's state leaves that field unset.
  EXPECT_EQ(call(window_, "is_focused", Json::object()).value(), false);
  EXPECT_EQ(call(window_, "theme", Json::object()).value(), "dark");
  EXPECT_FALSE(call(window_, "close", Json::object()));
}

// The env has no windows host: init still succeeds, but every command that needs a window fails.
TEST(WindowsWithoutLayer, AnswerAnError) {
  WindowService window;
  WebviewService webview;
  ServiceEnv env;
  ASSERT_TRUE(window.init(env));
  ASSERT_TRUE(webview.init(env));
  EXPECT_FALSE(call(window, "is_fullscreen", Json::object()));
  EXPECT_FALSE(call(webview, "create_webview_window", {{"options", {{"label", "x"}}}}));
}

// GTK takes whole numbers of logical pixels: sizes it cannot hold are
// refused, not cast.
TEST_F(Windows, WindowSizesOutsideWhatTheWindowLayerHoldsAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    Json value;
    bool ok;
  } cases[] = {
      {1, true},      {640, true},    {480.5, true}, {32767, true},         {32768, false}, {2147483648.0, false},
      {1e300, false}, {inf, false},   {-inf, false}, {std::nan(""), false}, {0, false},     {0.5, false},
      {-1, false},    {"800", false}, {true, false},
  };
  // n gives every attempt a fresh label, so no result is caused by a label already being taken.
  int n = 0;
  for (const auto& c : cases) {
    for (const char* key : {"width", "height"}) {
      const std::string label = "tab-" + std::to_string(++n);
      auto r = call(webview_, "create_webview_window", {{"options", {{"label", label}, {key, c.value}}}});
      EXPECT_EQ(r.ok(), c.ok) << key << " " << c.value.dump();
      // A refused size creates no window at all, rather than one clamped to a valid size.
      EXPECT_EQ(host_.windows.count(label), c.ok ? 1u : 0u) << key << " " << c.value.dump();
      if (!r) {
        // The same message serves every refused value, naming the key and the range 1 to 32767.
        EXPECT_EQ(r.error().message, std::string("options.") + key + " must be a number from 1 to 32767");
      }
    }
  }
}

// No command can show a hidden window later, so one would keep the process
// running after the last visible window has closed.
TEST_F(Windows, HiddenWindowsAreRefused) {
  auto hidden = call(webview_, "create_webview_window", {{"options", {{"label", "tab-1"}, {"visible", false}}}});
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().message, "options.visible: hidden windows are not supported");
  EXPECT_EQ(host_.windows.count("tab-1"), 0u);
  ASSERT_TRUE(call(webview_, "create_webview_window", {{"options", {{"label", "tab-2"}, {"visible", true}}}}));
  // An explicit visible true is accepted and reaches the host's config.
  EXPECT_TRUE(host_.windows.at("tab-2").visible);
}

}  // namespace
