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

std::optional<std::string> text_character_problem(std::string_view what, std::string_view text,
                                                  TextKind kind) {
  const bool lines = holds_lines(kind);
  const auto byte = [&](std::size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool control =
        (c < 0x20 && c != '\t' && !(lines && (c == '\n' || c == '\r'))) || c == 0x7F ||
        // U+0080 to U+009F, written C2 80 to C2 9F (C2 never continues a character).
        (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) ||
        // The line and paragraph separators U+2028 and U+2029, written E2 80 A8 and E2 80 A9
        // (E2 never continues a character): line breaks, kept where lines are held.
        (!lines && c == 0xE2 && byte(i + 1) == 0x80 &&
         (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9));
    if (!control) continue;
    return lines ? fmt::format("{} contains a control character", what)
                 : fmt::format("{} contains a line break or other control character", what);
  }
  return std::nullopt;
}

std::optional<std::string> typed_text_problem(std::string_view what, std::string_view text,
                                              TextKind kind) {
  if (auto problem = text_length_problem(what, text, kind)) return problem;
  return text_character_problem(what, text, kind);
}

}  // namespace kalvix::support
