/*
 * Scans an imported name byte by byte, stops at the first fault and words it as a sentence.
 */
#include "support/imported_names.h"

#include <fmt/format.h>

namespace kalvix::support {

std::optional<NameFault> imported_name_fault(std::string_view name) {
  std::size_t chars = 0;
  for (char ch : name) {
    // Where char is signed, bytes from 0x80 up would otherwise be negative and pass for control
    // characters.
    const auto c = static_cast<unsigned char>(ch);
    // The first fault met wins: a tab after 200 characters gives control_character, after 201
    // too_long.
    if (c < 0x20 || c == 0x7F) return NameFault::control_character;
    // Every byte that does not continue a UTF-8 sequence starts a character.
    if ((c & 0xC0) != 0x80 && ++chars > kImportedNameMaxChars) return NameFault::too_long;
  }
  return std::nullopt;
}

std::string imported_name_problem(std::string_view what, NameFault fault) {
  if (fault == NameFault::too_long) {
    return fmt::format("{} is longer than {} characters", what, kImportedNameMaxChars);
  }
  return fmt::format("{} contains a line break, tab or other control character", what);
}

std::optional<std::string> imported_name_check(std::string_view what, std::string_view name) {
  // An empty name has no fault, so it passes here as well.
  if (auto fault = imported_name_fault(name)) return imported_name_problem(what, *fault);
  return std::nullopt;
}

}  // namespace kalvix::support
