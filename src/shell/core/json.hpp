#pragma once
#include <nlohmann/json.hpp>

namespace tavrel::shell {
using Json = nlohmann::json;
}
