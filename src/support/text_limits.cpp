#include "support/text_limits.h"

#include <fmt/format.h>

namespace kalvix::support {

std::optional<std::string> text_length_problem(std::string_view what, std::string_view text,
                                               TextKind kind) {
  const std::size_t limit = max_chars(kind);
  if (text.size() <= limit) return std::nullopt;  // never more characters than bytes
  std::size_t chars = 0;
  for (char ch : text) {
    // Every byte that does not continue a UTF-8 sequence starts a character.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80 && ++chars > limit) {
      return fmt::format("{} is longer than {} characters", what, limit);
    }
  }
  return std::nullopt;
}

}  // namespace kalvix::support
