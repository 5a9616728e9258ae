#pragma once
// Small pure helpers of the command bridge: how a request name is routed,
// which pages count as the app's own, and how answers are encoded.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/json.hpp"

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

inline constexpr std::string_view app_origin = "tavrel://localhost";

// True only for pages of the app's own origin; "tavrel://localhost.evil/"
// or "tavrel://localhost@evil/" are other origins.
inline bool is_app_origin(std::string_view page_url) {
  if (page_url.substr(0, app_origin.size()) != app_origin) return false;
  if (page_url.size() == app_origin.size()) return true;
  const char next = page_url[app_origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// Database text may hold invalid UTF-8; the page gets U+FFFD for it instead of
// the encoder throwing.
inline std::string encode_answer(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavrel::shell
