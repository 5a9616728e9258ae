/*
 * Tests software_gl, which decides from a dri device folder and an environment lookup whether GL
 * rendering is software-only. It also tests software_gl_environment, which lists the variables to
 * set in that case. Each case gets its own numbered folder under a temporary base named after the
 * process id, with one-byte node files. Each case also gets a lookup built from its map, and the
 * whole base is removed after the loop.
 */
#include "shell/rendering/gpu_probe.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::shell {
namespace {

namespace fs = std::filesystem;

TEST(SoftwareGl, FollowsRenderNodesAndTheSoftwareSwitch) {
  struct Case {
    std::vector<std::string> nodes;  // files in the dri folder; "-" for no folder at all
    std::map<std::string, std::string> env;
    bool software;
  };
  // No folder, an empty one, or only "card0" means software; a "renderD" node means hardware
  // unless LIBGL_ALWAYS_SOFTWARE is "1". The values "0" and "" do not force software.
  const Case cases[] = {
      {{"-"}, {}, true},
      {{}, {}, true},
      {{"card0"}, {}, true},  // a display-only device renders nothing
      {{"card0", "renderD128"}, {}, false},
      {{"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
      {{"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
      {{"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", ""}}, false},
  };
  const fs::path base = fs::temp_directory_path() / ("tavrel-gpu-probe-" + std::to_string(::getpid()));
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dir = base / std::to_string(n++);
    // The "-" case creates nothing, so software_gl sees a folder that does not exist.
    if (c.nodes != std::vector<std::string>{"-"}) {
      fs::create_directories(dir);
      for (const auto& node : c.nodes) std::ofstream(dir / node).put('x');
    }
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(software_gl(env, dir.string()), c.software) << dir;
  }
  fs::remove_all(base);
}

TEST(SoftwareGl, EnvironmentSkipsGlOnlyWhereRenderingIsSoftware) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    bool render_node;
    std::map<std::string, std::string> env;
    Vars expected;
  };
  // Both variables are set, in this order, whenever rendering is software; the vector comparison
  // makes the order part of the check.
  const Vars both = {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  const Case cases[] = {
      {true, {}, {}},
      {false, {}, both},
      {true, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, both},
      // The user's own settings stand, an empty one too.
      {false, {{"GDK_GL", "gles"}}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
      {false, {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, {{"GDK_GL", "disable"}}},
  };
  const fs::path base = fs::temp_directory_path() / ("tavrel-gpu-env-" + std::to_string(::getpid()));
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dir = base / std::to_string(n++);
    fs::create_directories(dir);
    if (c.render_node) std::ofstream(dir / "renderD128").put('x');
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // The render node decides software here too, as above, except when LIBGL_ALWAYS_SOFTWARE is
    // "1".
    EXPECT_EQ(software_gl_environment(env, dir.string()), c.expected) << dir;
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace tavrel::shell
