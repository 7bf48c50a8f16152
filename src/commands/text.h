// Argument clean-up shared by the reception commands.
#pragma once

#include <optional>
#include <string>

#include "support/unicode.h"

namespace kalvix::commands {

inline std::string trimmed(const std::string& text) {
  return support::trim_unicode_white_space(text);
}

// Trimmed; absent or nothing left becomes none.
inline std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// The ASCII digits 0-9 of a phone number, in their order.
inline std::string phone_digits(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

}  // namespace kalvix::commands
