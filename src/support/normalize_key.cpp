#include "support/normalize_key.h"

#include <algorithm>
#include <array>
#include <vector>

#include "support/unicode.h"

namespace kalvix::support {
namespace {

bool is_separator(char c) { return c == '&' || c == '+' || c == ',' || c == '/' || c == ';'; }

bool is_placeholder(std::string_view piece) {
  static constexpr std::array<std::string_view, 9> kPlaceholders = {
      "-", "--", "na", "nil", "tbd", "none", "unknown", "notapplicable", "not_applicable"};
  return std::find(kPlaceholders.begin(), kPlaceholders.end(), piece) != kPlaceholders.end();
}

}  // namespace

std::optional<std::string> normalize_key(std::string_view text) {
  if (to_lower_unicode(strip_unicode_white_space(text)) == "n/a") return std::nullopt;

  // The separators are ASCII, so splitting the raw bytes never cuts a multi-byte character.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i])) continue;
    std::string piece = to_lower_unicode(strip_unicode_white_space(text.substr(start, i - start)));
    if (!piece.empty() && !is_placeholder(piece)) pieces.push_back(std::move(piece));
    start = i + 1;
  }
  if (pieces.empty()) return std::nullopt;

  // std::string compares as unsigned bytes, which is the byte-wise order of UTF-8 text.
  std::stable_sort(pieces.begin(), pieces.end());
  std::string key = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    key += '+';
    key += pieces[i];
  }
  return key;
}

}  // namespace kalvix::support
