// Argument reading shared by the pharmacy sales commands: lists of line objects, the fixed
// payment-mode table, and money amounts kept inside the range money can be reckoned in.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/command.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kalvix::commands::pharmacy {

// The fixed payment modes of the point of sale: the identifier the screens send, the name a
// bill stores. Compared exactly; anything else is "Other".
inline std::string payment_mode_name(const std::string& id) {
  static const std::pair<const char*, const char*> kModes[] = {
      {"019f05ad-c2f4-7c3b-b37e-005655c479e2", "Cash"},
      {"019f05ad-c2f5-72a7-9299-8df564e98853", "Card"},
      {"019f05ad-c2f5-7263-9148-2296f3ce2c91", "UPI"},
      {"019f05ad-c2f5-72c4-b473-0fe743d5aaea", "Credit"},
      {"019f0ac1-5bb1-7d66-815a-be5625144a96", "Insurance"},
      {"019f0ac7-bf2f-7431-bebd-f233c5b3c024", "Package"},
      {"019f0aff-0001-7000-b000-000000000001", "Deposit"},
  };
  for (const auto& [mode_id, name] : kModes) {
    if (id == mode_id) return name;
  }
  return "Other";
}

// The argument's array of objects; anything else is refused with the bridge's text.
inline const app::Json& object_list(const app::CommandContext& ctx, const char* key) {
  const app::Json& v = ctx.value(key);
  if (!v.is_array()) {
    throw ctx.invalid(
        key, fmt::format("invalid type: {}, expected a sequence", app::describe_json_value(v)));
  }
  return v;
}

// A required number field of an object inside the argument `arg`.
inline double f64_field(const app::CommandContext& ctx, const char* arg, const app::ObjectArg& obj,
                        const char* key) {
  const app::Json& v = obj.value(key);
  if (!v.is_number()) {
    throw ctx.invalid(arg,
                      fmt::format("invalid type: {}, expected f64", app::describe_json_value(v)));
  }
  return v.get<double>();
}

// The amount in millionths; an amount money cannot reckon (beyond a trillion) is refused in
// the same words as patient billing.
inline support::Micros micros(double amount) {
  try {
    return support::to_micros(amount);
  } catch (const std::out_of_range& e) {
    throw app::CommandError(e.what());
  }
}

inline std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = support::trim_unicode_white_space(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace kalvix::commands::pharmacy
