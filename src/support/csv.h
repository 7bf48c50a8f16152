// Writing CSV fields for the files the clinic opens in a spreadsheet program. Every CSV the
// program writes goes through here, so that no text it stores can reach a spreadsheet as a
// formula.
#pragma once

#include <string>
#include <string_view>

namespace kalvix::support {

// Whether a spreadsheet program would take the text for a formula: it begins with "=", "+",
// "-", "@", a tab or a carriage return.
bool csv_text_looks_like_formula(std::string_view text);

// Appends a field exactly as given, between double quotes (inner quotes doubled) only when it
// holds a comma, a double quote, a line feed or a carriage return. For numbers and fixed
// headings; stored text goes through append_csv_text.
void append_csv_field(std::string& out, std::string_view text);

// Appends a text field like append_csv_field, with an apostrophe before a text that looks like
// a formula: the spreadsheet then shows it as text instead of running it (a patient named
// =HYPERLINK(...) must not become a live link).
void append_csv_text(std::string& out, std::string_view text);

// Appends a text field always between double quotes (inner quotes doubled), with the same
// apostrophe before a text that looks like a formula.
void append_csv_text_quoted(std::string& out, std::string_view text);

// The same two writers for long files, into room the caller has made: at most csv_room(n)
// bytes for a text of n bytes. They answer the end of what they wrote.
constexpr std::size_t csv_room(std::size_t n) { return 2 * n + 3; }
char* put_csv_field(char* out, std::string_view text);
char* put_csv_text(char* out, std::string_view text);

}  // namespace kalvix::support
