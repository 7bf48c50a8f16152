#include "app/command.h"

#include <fmt/format.h>

#include "support/unicode.h"

namespace kalvix::app {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string:
      // The reader repeats a wrong value; a huge one is cut to its beginning.
      return fmt::format("string {}",
                         Json(support::clip_for_message(v.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {

std::string describe(const Json& v) { return describe_json_value(v); }

}  // namespace

bool json_nesting_exceeds(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string args_too_deep_text(const std::string& command) {
  return fmt::format("invalid args for command `{}`: nested deeper than {} levels",
                     support::clip_for_message(command), kMaxArgsNesting);
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", support::clip_for_message(name));
}

CommandError CommandContext::invalid(const char* key, const std::string& reason) const {
  return CommandError(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

void CommandContext::missing(const char* key) const {
  throw invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

const Json& CommandContext::present(const char* key) const {
  if (!args_.is_object()) missing(key);
  auto it = args_.find(key);
  if (it == args_.end()) missing(key);
  return *it;
}

const Json& CommandContext::value(const char* key) const {
  const Json& v = present(key);
  // A required key sent as null is a value of the wrong type, as the JSON reader reports it.
  if (v.is_null()) throw invalid(key, "invalid type: null, expected a value");
  return v;
}

std::optional<Json> CommandContext::opt_value(const char* key) const {
  if (!args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return *it;
}

std::string CommandContext::str(const char* key) const {
  const Json& v = present(key);
  if (!v.is_string())
    throw invalid(key, fmt::format("invalid type: {}, expected a string", describe(v)));
  return v.get<std::string>();
}

std::string CommandContext::path_text(const char* key) const {
  std::string text = str(key);
  if (text.find('\0') != std::string::npos) {
    throw invalid(key, "a path cannot contain a NUL character");
  }
  return text;
}

std::optional<std::string> CommandContext::opt_path_text(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return path_text(key);
}

std::vector<std::string> CommandContext::str_list(const char* key) const {
  const Json& v = present(key);
  if (!v.is_array()) {
    throw invalid(key, fmt::format("invalid type: {}, expected a sequence", describe(v)));
  }
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) {
      throw invalid(key, fmt::format("invalid type: {}, expected a string", describe(item)));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::string> CommandContext::opt_str(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return str(key);
}

std::int64_t CommandContext::i64(const char* key) const {
  const Json& v = present(key);
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
  }
  throw invalid(key, fmt::format("invalid type: {}, expected i64", describe(v)));
}

std::optional<std::int64_t> CommandContext::opt_i64(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return i64(key);
}

double CommandContext::f64(const char* key) const {
  const Json& v = present(key);
  if (!v.is_number())
    throw invalid(key, fmt::format("invalid type: {}, expected f64", describe(v)));
  return v.get<double>();
}

std::optional<double> CommandContext::opt_f64(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return f64(key);
}

bool CommandContext::boolean(const char* key) const {
  const Json& v = present(key);
  if (!v.is_boolean())
    throw invalid(key, fmt::format("invalid type: {}, expected a boolean", describe(v)));
  return v.get<bool>();
}

std::optional<bool> CommandContext::opt_bool(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return boolean(key);
}

ObjectArg::ObjectArg(const CommandContext& ctx, const char* arg, const Json& value,
                     const char* type_name)
    : ctx_(ctx), arg_(arg), value_(value) {
  if (!value.is_object()) {
    fail(fmt::format("invalid type: {}, expected struct {}", describe(value), type_name));
  }
}

void ObjectArg::fail(const std::string& reason) const { throw ctx_.invalid(arg_, reason); }

const Json* ObjectArg::find(const char* key) const {
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

const Json& ObjectArg::raw(const char* key) const {
  static const Json null_value;
  const Json* v = find(key);
  return v ? *v : null_value;
}

const Json& ObjectArg::value(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(fmt::format("missing field `{}`", key));
  return *v;
}

std::string ObjectArg::str(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(fmt::format("missing field `{}`", key));
  if (!v->is_string()) {
    fail(fmt::format("invalid type: {}, expected a string", describe(*v)));
  }
  return v->get<std::string>();
}

std::optional<std::string> ObjectArg::opt_str(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(fmt::format("invalid type: {}, expected a string", describe(*v)));
  }
  return v->get<std::string>();
}

bool ObjectArg::boolean(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(fmt::format("missing field `{}`", key));
  if (!v->is_boolean()) {
    fail(fmt::format("invalid type: {}, expected a boolean", describe(*v)));
  }
  return v->get<bool>();
}

std::int64_t ObjectArg::i64(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(fmt::format("missing field `{}`", key));
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return v->get<std::int64_t>();
  }
  fail(fmt::format("invalid type: {}, expected i64", describe(*v)));
}

std::optional<std::int64_t> ObjectArg::opt_i64(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return i64(key);
}

double ObjectArg::f64(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(fmt::format("missing field `{}`", key));
  if (!v->is_number()) fail(fmt::format("invalid type: {}, expected f64", describe(*v)));
  return v->get<double>();
}

std::optional<double> ObjectArg::opt_f64(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return f64(key);
}

}  // namespace kalvix::app
