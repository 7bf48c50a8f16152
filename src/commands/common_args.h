// Arguments the procurement commands share: a search becomes a substring LIKE pattern whose own
// "%" and "_" keep their wildcard meaning; the fixed identity keys are accepted and not used.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "commands/text.h"

namespace kalvix::commands {

inline std::optional<std::string> like_pattern(const std::optional<std::string>& search) {
  auto t = trimmed_or_null(search);
  if (!t) return std::nullopt;
  return "%" + *t + "%";
}

// The screens send the fixed organisation and facility with most commands; they are accepted
// (a value of the wrong type is still refused, as for any declared key) and not used.
inline void accept_identity_args(const app::CommandContext& ctx) {
  (void)ctx.opt_str("organizationId");
  (void)ctx.opt_str("facilityId");
}

// An argument holding a list of objects (the lines of a document), each read by field.
inline std::vector<app::ObjectArg> object_list(const app::CommandContext& ctx, const char* key,
                                               const char* type_name) {
  const app::Json& list = ctx.present(key);
  if (!list.is_array()) {
    throw ctx.invalid(
        key, fmt::format("invalid type: {}, expected a sequence", app::describe_json_value(list)));
  }
  std::vector<app::ObjectArg> out;
  for (const auto& item : list) out.emplace_back(ctx, key, item, type_name);
  return out;
}

}  // namespace kalvix::commands
