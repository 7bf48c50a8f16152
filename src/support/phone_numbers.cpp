/*
 * Reduces phone texts to digits so that different spellings of a number can be matched, and
 * recognises texts that have the shape of a calculated number instead of a phone number.
 * same_phone_forms builds the spellings on top of phone_digits and national_phone_digits.
 * Separately, phone_fault names the fault, and the two problem functions word it for an import or
 * for typed entry.
 */
#include "support/phone_numbers.h"

#include <fmt/format.h>

#include "support/unicode.h"

namespace kalvix::support {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits from `i`; whether there was at least one.
bool digits(std::string_view text, std::size_t& i) {
  const std::size_t from = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > from;
}

// The whole text must fit, with a point or a comma allowed in the mantissa: "9.84E+09" and
// "9,84E+09" match, but plain "9840012345" does not, as the exponent is required.
bool scientific_notation(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (!digits(text, i)) return false;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    if (!digits(text, i)) return false;
  }
  if (i == text.size() || (text[i] != 'E' && text[i] != 'e')) return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return digits(text, i) && i == text.size();
}

// Needs digits on both sides of a single point: "9840012345.0" matches, while "984.001.2345" stops
// at its second point and does not.
bool decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (!digits(text, i)) return false;
  if (i == text.size() || text[i] != '.') return false;
  ++i;
  return digits(text, i) && i == text.size();
}

}  // namespace

std::string phone_digits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_digit(c)) out += c;
  }
  return out;
}

// Only a written "+91" is taken off: "+91 98400 12345" gives 9840012345, but "919840012345" keeps
// its twelve digits, since without the plus the 91 could belong to the number.
std::string national_phone_digits(std::string_view phone) {
  constexpr std::string_view kIndia = "+91";
  const std::size_t start = phone.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && phone.substr(start, kIndia.size()) == kIndia) {
    return phone_digits(phone.substr(start + kIndia.size()));
  }
  return phone_digits(phone);
}

std::vector<std::string> same_phone_forms(std::string_view phone) {
  const std::string digits = phone_digits(phone);
  std::string national = national_phone_digits(phone);
  // The length is tested along with the prefix, so a ten-digit number that itself begins with 91
  // stays whole.
  if (digits.size() == 12 && digits.starts_with("91")) national = digits.substr(2);
  if (digits.size() == 13 && digits.starts_with("910")) national = digits.substr(3);
  // The trunk 0 dialled before a number from within India ("098400 12345", "044 2345 6789").
  if (national.size() == 11 && national.starts_with('0')) national = national.substr(1);
  // The digits as given come first, so the list has at least one entry, even if that is an empty
  // string.
  std::vector<std::string> forms{digits};
  if (national.size() == 10) {
    // For "098400 12345" the list is 09840012345, 9840012345, 919840012345 and 9109840012345; the
    // form equal to the given digits is skipped so that none appears twice.
    for (std::string form : {national, "91" + national, "0" + national, "910" + national}) {
      if (form != digits) forms.push_back(std::move(form));
    }
  }
  return forms;
}

// The two shapes exclude each other, as only the first has an exponent. Empty text has neither and
// gives no fault.
std::optional<PhoneFault> phone_fault(std::string_view phone) {
  if (scientific_notation(phone)) return PhoneFault::scientific_notation;
  if (decimal_number(phone)) return PhoneFault::decimal_point;
  return std::nullopt;
}

std::optional<std::string> imported_phone_problem(std::string_view phone) {
  const auto fault = phone_fault(phone);
  if (!fault) return std::nullopt;
  return fmt::format("Phone {} was saved {}; save the phone column as text and import again",
                     clip_for_message(phone),
                     *fault == PhoneFault::scientific_notation
                         ? "in scientific notation"
                         : "as a number with a decimal point");
}

std::optional<std::string> typed_phone_problem(std::string_view phone) {
  const auto fault = phone_fault(phone);
  if (!fault) return std::nullopt;
  return fmt::format("Phone {} {}; enter the phone number's digits", clip_for_message(phone),
                     *fault == PhoneFault::scientific_notation ? "is in scientific notation"
                                                               : "has a decimal point");
}

}  // namespace kalvix::support
