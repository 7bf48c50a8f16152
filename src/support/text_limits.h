// How long a typed text may be. Every text a person types into a form is one of three kinds,
// each with its one limit: a name (a patient's, a product's; a label, an invoice or batch
// number, a payment reference, an id or a code sent with it) must fit the screens and printouts
// that show it, 200 characters; a note (an address, a remark, a reason, a lab result,
// which for a single text parameter is a written report) gets a few paragraphs; a clinical
// narrative (a discharge summary's hospital course, medications and advice, a lab report's
// findings) runs to a few printed pages, which a real course of treatment fills. A longer text,
// a pasted document or a script's megabyte, is refused with its reason rather than stored where
// every list showing it would carry it.
//
// Nor does a typed text hold a control character, which no keyboard types and no screen shows:
// a NUL cuts the text short for a search ("Ravi\0Kumar" is not found by "Kumar") and rides
// along raw into every export. A tab is kept in any text; line breaks (LF, CR, and the line and
// paragraph separators U+2028 and U+2029, which text pasted from a document may carry and which
// a screen, a printout or a spreadsheet may show as a new line) only in the kinds that hold
// lines, the note and the narrative: a name, a label or a reference is one line.
//
// The imports hold each cell to the same rule as the form that takes the same text, so a file
// brings in exactly what a person could have typed (a name with a tab inside it included, a name
// with a next-line character U+0085 not).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::support {

enum class TextKind { name, note, narrative };

inline constexpr std::size_t kNameMaxChars = 200;
inline constexpr std::size_t kNoteMaxChars = 1000;
inline constexpr std::size_t kNarrativeMaxChars = 10000;

// The most characters a text of the kind may hold.
constexpr std::size_t max_chars(TextKind kind) {
  switch (kind) {
    case TextKind::name:
      return kNameMaxChars;
    case TextKind::note:
      return kNoteMaxChars;
    case TextKind::narrative:
      return kNarrativeMaxChars;
  }
  return kNameMaxChars;
}

// Whether texts of the kind hold lines (a note, a narrative) or are one line (a name).
constexpr bool holds_lines(TextKind kind) { return kind != TextKind::name; }

// "{what} is longer than {n} characters" when the text holds more Unicode characters than its
// kind allows, or nothing.
std::optional<std::string> text_length_problem(std::string_view what, std::string_view text,
                                               TextKind kind);

// "{what} contains a line break or other control character" (a name) or "{what} contains a
// control character" (a note, a narrative) when the text holds a character its kind does not:
// U+0000 to U+001F but the tab (and LF and CR where lines are held), U+007F, U+0080 to U+009F,
// or in a name U+2028 and U+2029; or nothing.
std::optional<std::string> text_character_problem(std::string_view what, std::string_view text,
                                                  TextKind kind);

// The text's length problem, else its character problem, else nothing: the one rule a typed
// text is held to.
std::optional<std::string> typed_text_problem(std::string_view what, std::string_view text,
                                              TextKind kind);

}  // namespace kalvix::support
