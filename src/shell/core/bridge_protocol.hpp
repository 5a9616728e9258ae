#pragma once
// Small pure helpers of the command bridge: how a request name is routed,
// which pages count as the app's own, and how answers are encoded.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"
#include "tavrel_package.hpp"

namespace tavrel::shell {

// The rejection of an application command that the host does not know.
inline std::string command_not_found_message(std::string_view name) {
  std::string text = "command ";
  text.append(name);
  text += " not found";
  return text;
}

struct ServiceCommand {
  std::string_view service;
  std::string_view command;
};

// "service|command" addresses a service (split at the first '|'); any other
// name is an application command for dispatch_command.
inline std::optional<ServiceCommand> split_service_command(std::string_view name) {
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return ServiceCommand{name.substr(0, bar), name.substr(bar + 1)};
}

inline constexpr std::string_view app_origin = package::app_origin;

// True only for pages of the app's own origin; "tavrel://localhost.evil/"
// or "tavrel://localhost@evil/" are other origins.
inline bool is_app_origin(std::string_view page_url) {
  if (page_url.substr(0, app_origin.size()) != app_origin) return false;
  if (page_url.size() == app_origin.size()) return true;
  const char next = page_url[app_origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// The text a page's call fails with when it comes from anywhere but the app's
// own top-level page.
inline constexpr std::string_view bridge_refusal = "refused: the call does not come from the app's own top-level page";

struct BridgeRequest {
  std::string cmd;
  Json args;
};

// A page's request {cmd, args, key}. The message handler is visible to every
// frame, but only the bridge script of the app's top-level page holds the key
// of its web view: a request without that key is refused.
inline Result<BridgeRequest> read_bridge_request(const Json& request, std::string_view key) {
  if (!request.is_object()) return make_error("invalid bridge request");
  const auto given = request.find("key");
  bool same = !key.empty() && given != request.end() && given->is_string();
  if (same) {
    // Compared in full whatever the first difference, so timing tells nothing.
    const auto& text = given->get_ref<const std::string&>();
    unsigned char diff = text.size() == key.size() ? 0 : 1;
    for (std::size_t i = 0; i < text.size() && i < key.size(); ++i)
      diff |= static_cast<unsigned char>(text[i] ^ key[i]);
    same = diff == 0;
  }
  if (!same) return make_error(std::string(bridge_refusal));
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return make_error("invalid bridge request");
  BridgeRequest out{cmd->get<std::string>(), Json::object()};
  if (const auto args = request.find("args"); args != request.end() && !args->is_null()) out.args = *args;
  return out;
}

// A fresh key for one web view's bridge: 128 random bits as hex.
std::string make_bridge_key();

// Database text may hold invalid UTF-8; the page gets U+FFFD for it instead of
// the encoder throwing.
inline std::string encode_answer(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavrel::shell
