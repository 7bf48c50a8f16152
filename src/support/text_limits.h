// How long a typed text may be. Every text a person types into a form is one of two kinds, each
// with its one limit: a name (a patient's, a product's; a label, an invoice or batch number, a
// payment reference) must fit the screens and printouts that show it, the same 200 characters
// the imports hold names to; a note (an address, a remark, a reason) gets a few paragraphs. A
// longer text, a pasted document or a script's megabyte, is refused with its reason rather than
// stored where every list showing it would carry it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/imported_names.h"

namespace kalvix::support {

enum class TextKind { name, note };

inline constexpr std::size_t kNoteMaxChars = 1000;

// The most characters a text of the kind may hold.
constexpr std::size_t max_chars(TextKind kind) {
  return kind == TextKind::name ? kImportedNameMaxChars : kNoteMaxChars;
}

// "{what} is longer than {n} characters" when the text holds more Unicode characters than its
// kind allows, or nothing.
std::optional<std::string> text_length_problem(std::string_view what, std::string_view text,
                                               TextKind kind);

}  // namespace kalvix::support
