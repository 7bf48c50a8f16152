// Phone numbers as typed into a form or brought in by an import. A phone is stored as its
// digits, so a text whose digits are not the phone's must be refused, not stored: a spreadsheet
// that holds the phone column as numbers writes 9.84001E+09 (scientific notation: the last
// digits are lost) or 9840012345.0 (a decimal point: its digits would give 98400123450).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::support {

enum class PhoneFault { scientific_notation, decimal_point };

// The ASCII digits 0-9 of a phone, in their order.
std::string phone_digits(std::string_view text);

// The digits of a phone as dialled within India: a number written with the country code
// ("+91 98400 55555", "+91-98400-55555") gives its ten digits ("9840055555"); any other phone
// gives its digits, as phone_digits.
std::string national_phone_digits(std::string_view phone);

// The stored forms one phone may have, at most kSamePhoneForms: its digits, and, for a number of
// ten digits once the country code and the trunk 0 are set aside ("+91 98400 55555",
// "91 98400 55555", "98400 55555", "098400 55555", "+91 098400 55555"), those ten digits alone,
// after 91, after 0 and after 910, since a patient's phone is stored as its digits as typed.
inline constexpr std::size_t kSamePhoneForms = 4;
std::vector<std::string> same_phone_forms(std::string_view phone);

// What is wrong with a phone (trimmed), or nothing: digits with an optional fraction and an
// exponent (9.84001E+09, 9,84E+9), or digits, one decimal point and digits (9840012345.0).
// Separators people write (98400 12345, +91-98400-12345, 984.001.2345) are not faults.
std::optional<PhoneFault> phone_fault(std::string_view phone);

// The refusal of a phone in an imported file: "Phone 9.84001E+09 was saved in scientific
// notation; save the phone column as text and import again", or nothing.
std::optional<std::string> imported_phone_problem(std::string_view phone);

// The refusal of a phone typed into a form: "Phone 9.84001E+09 is in scientific notation;
// enter the phone number's digits", or nothing.
std::optional<std::string> typed_phone_problem(std::string_view phone);

}  // namespace kalvix::support
