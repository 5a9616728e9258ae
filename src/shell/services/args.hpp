/*
 * Typed readers for a call's JSON arguments. text fails with a message that names the key, while
 * the optional readers fall back silently. The error constructors build the messages that services
 * return to pages.
 */
#pragma once
// Reading a call's JSON arguments, with errors a page can act on.
#include <optional>
#include <string>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace tavrel::shell::args {

inline Result<std::string> text(const Json& obj, const char* key) {
  // Arguments that are not an object are reported in the same way as a missing key.
  if (!obj.is_object() || !obj.contains(key)) return make_error(std::string("missing argument ") + key);
  const Json& v = obj.at(key);
  if (!v.is_string()) return make_error(std::string("argument ") + key + " must be text");
  return v.get<std::string>();
}

inline std::optional<std::string> opt_text(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  // A key that is present with the wrong type reads as absent rather than as an error.
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline bool flag(const Json& obj, const char* key, bool fallback = false) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  // For example, the string "true" is not a boolean, so it yields the fallback.
  if (it == obj.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

// The call's "options" object, or an empty one.
inline const Json& options(const Json& args) {
  // The empty object is static so that the returned reference stays valid after the call.
  static const Json empty = Json::object();
  if (!args.is_object()) return empty;
  const auto it = args.find("options");
  return (it != args.end() && it->is_object()) ? *it : empty;
}

inline Error unknown_command(const std::string& service, const std::string& command) {
  // For example, this gives "unknown command fs|chmod".
  return make_error("unknown command " + service + "|" + command);
}

inline Error not_supported() { return make_error("not supported on this platform"); }

}  // namespace tavrel::shell::args
