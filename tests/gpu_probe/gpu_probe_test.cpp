#include "shell/downloads/gpu_probe.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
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

}  // namespace
}  // namespace tavrel::shell
