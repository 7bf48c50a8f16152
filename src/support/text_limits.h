// How long a typed text may be. Every text a person types into a form is one of three kinds,
// each with its one limit: a name (a patient's, a product's; a label, an invoice or batch
// number, a payment reference) must fit the screens and printouts that show it, the same 200
// characters the imports hold names to; a note (an address, a remark, a reason, a lab result,
// which for a single text parameter is a written report) gets a few paragraphs; a clinical
// narrative (a discharge summary's hospital course, medications and advice, a lab report's
// findings) runs to a few printed pages, which a real course of treatment fills. A longer text,
// a pasted document or a script's megabyte, is refused with its reason rather than stored where
// every list showing it would carry it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/imported_names.h"

namespace kalvix::support {

enum class TextKind { name, note, narrative };

inline constexpr std::size_t kNoteMaxChars = 1000;
inline constexpr std::size_t kNarrativeMaxChars = 10000;

// The most characters a text of the kind may hold.
constexpr std::size_t max_chars(TextKind kind) {
  switch (kind) {
    case TextKind::name:
      return kImportedNameMaxChars;
    case TextKind::note:
      return kNoteMaxChars;
    case TextKind::narrative:
      return kNarrativeMaxChars;
  }
  return kImportedNameMaxChars;
}

// "{what} is longer than {n} characters" when the text holds more Unicode characters than its
// kind allows, or nothing.
std::optional<std::string> text_length_problem(std::string_view what, std::string_view text,
                                               TextKind kind);

}  // namespace kalvix::support
