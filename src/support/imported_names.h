// Names brought in by the imports (patients, products, manufacturers, doctors): a name must fit
// the screens and printouts that show it, so one longer than 200 characters or holding a
// control character (a spreadsheet cell with a line break, a tab, a NUL) is refused with its
// reason instead of being stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::support {

inline constexpr std::size_t kImportedNameMaxChars = 200;

enum class NameFault { too_long, control_character };

// What is wrong with a name (already trimmed), or nothing. Characters are counted as Unicode
// characters; control characters are U+0000 to U+001F and U+007F.
std::optional<NameFault> imported_name_fault(std::string_view name);

// "{what} is longer than 200 characters" or "{what} contains a line break, tab or other control
// character", with `what` as given ("Name", "product name").
std::string imported_name_problem(std::string_view what, NameFault fault);

// The problem sentence of a name, or nothing when it can be stored.
std::optional<std::string> imported_name_check(std::string_view what, std::string_view name);

}  // namespace kalvix::support
