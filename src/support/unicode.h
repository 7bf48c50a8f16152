// Unicode text helpers shared by the name and key normalisers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvix::support {

// Default (language-independent) lower-casing of a UTF-8 text; bytes that are not valid UTF-8
// pass through unchanged.
std::string to_lower_unicode(std::string_view text);
// Default upper-casing of a UTF-8 text, one character at a time (sharp s becomes "SS"); bytes
// that are not valid UTF-8 pass through unchanged.
std::string to_upper_unicode(std::string_view text);
// Removes every Unicode white-space character.
std::string strip_unicode_white_space(std::string_view text);
// Number of bytes of Unicode white space at the start of the text.
std::size_t leading_white_space_length(std::string_view text);
// Removes leading and trailing Unicode white space.
std::string trim_unicode_white_space(std::string_view text);
// Trimmed; absent, or nothing left, becomes none (an optional free text stored as NULL).
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text);

// Whether two texts are equal when A-Z and a-z count as the same (month names, "NaN" in a
// spreadsheet cell); every other byte must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The byte length of the well-formed UTF-8 character at the start of the text; 0 when it starts
// with a byte that is not one (or the text is empty).
std::size_t utf8_character_length(std::string_view text);
// The text with every ill-formed byte replaced by U+FFFD, for showing bytes (file paths) as text.
std::string lossy_utf8(std::string_view text);

// The first `max_chars` characters of a text, cut on a character boundary (a byte that is not
// valid UTF-8 counts as one character).
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);

// At most `max_chars` characters of a text that an error message repeats, cut on a character
// boundary and ending in "…" when cut, so a huge input never makes a huge message.
inline constexpr std::size_t kEchoedTextLimit = 80;
std::string clip_for_message(std::string_view text, std::size_t max_chars = kEchoedTextLimit);

}  // namespace kalvix::support
