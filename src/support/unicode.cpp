/*
 * Case mapping, white space handling and cutting of UTF-8 text that may hold ill-formed bytes.
 * Apart from the ASCII comparison, the public functions walk the text through decode, which takes
 * at least one byte per step and marks a bad one with kRawByte. Each caller decides what becomes
 * of that mark: case mapping, stripping and trimming keep the byte, lossy_utf8 replaces it and
 * is_valid_utf8 fails on it. Case beyond ASCII comes from one shared locale object.
 */
#include "support/unicode.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

namespace kalvix::support {
namespace {

// Above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kRawByte = 0xFFFFFFFF;  // marks a byte that is not valid UTF-8

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes taken from the text
};

// Decodes one UTF-8 sequence at text[i]; an ill-formed byte is reported as kRawByte so that it
// passes through untouched instead of corrupting its neighbours.
CodePoint decode(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t cp;
  // The smallest value that needs this many bytes. A lower one is an overlong form: C0 80 would
  // decode to 0, below 0x80, and is refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kRawByte, 1};
  }
  // A sequence cut off or broken costs only its first byte; the bytes after it are decoded afresh,
  // so a good character right behind is not lost.
  if (i + len > text.size()) return {kRawByte, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {kRawByte, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogates are not characters in UTF-8, even when their bytes are well formed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kRawByte, 1};
  return {cp, len};
}

// Expects a real code point: callers deal with kRawByte first, since it would come out as four
// meaningless bytes. U+00E9 takes the second branch and gives C3 A9.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The C.UTF-8 locale carries the Unicode case tables; it is independent of the user's locale,
// so keys never depend on the machine's language settings.
locale_t unicode_ctype() {
  // Created once on first use and kept for the life of the process. It is null when the system
  // lacks this locale; the callers then leave characters beyond ASCII unchanged, or treat them as
  // uncased.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

// Maps one character to one; the cases that need more than that are handled in to_lower_unicode
// before it is called.
char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  const locale_t loc = unicode_ctype();
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_cased(char32_t c) {
  if (c == kRawByte) return false;
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const locale_t loc = unicode_ctype();
  if (loc == static_cast<locale_t>(0)) return false;
  const auto w = static_cast<wint_t>(c);
  return iswupper_l(w, loc) || iswlower_l(w, loc);
}

// Case_Ignorable, as far as it matters for the final-sigma rule: apostrophes and word-inner
// punctuation, combining marks, modifier letters and invisible format characters.
bool is_case_ignorable(char32_t c) {
  switch (c) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0x5E:
    case 0x60:
    case 0xA8:
    case 0xAD:
    case 0xAF:
    case 0xB4:
    case 0xB7:
    case 0xB8:
    case 0x0387:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFEFF:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      break;
  }
  // kRawByte lies in none of these ranges, so an ill-formed byte stops the search around a sigma,
  // as a space does.
  return (c >= 0x02B0 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0591 && c <= 0x05BD) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

// Default (language-independent) lower-case mapping of a whole text, including the two rules
// that a per-character table lacks: dotted capital I becomes "i" plus a combining dot, and a
// capital sigma that ends a word becomes the final form.
}  // namespace

// The text is decoded whole first because a capital sigma needs a look both back and ahead. The
// offsets lead back to the original byte where a sequence was ill-formed.
std::string to_lower_unicode(std::string_view text) {
  std::vector<CodePoint> cps;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode(text, i);
    cps.push_back(cp);
    offsets.push_back(i);
    i += cp.length;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t c = cps[k].value;
    if (c == kRawByte) {
      out.push_back(text[offsets[k]]);
    } else if (c == 0x0130) {
      // These bytes are U+0307, the combining dot above, so two bytes of input become three.
      out += "i\xCC\x87";
    } else if (c == 0x03A3) {
      bool cased_before = false;
      // The nearest character that is not case-ignorable decides on each side. In "ΟΣ." the full
      // stop is skipped and the end reached, so the sigma is final; a lone "Σ" has no letter
      // before it and becomes the ordinary "σ".
      for (std::size_t j = k; j-- > 0;) {
        if (is_case_ignorable(cps[j].value)) continue;
        cased_before = is_cased(cps[j].value);
        break;
      }
      bool cased_after = false;
      for (std::size_t j = k + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j].value)) continue;
        cased_after = is_cased(cps[j].value);
        break;
      }
      encode(cased_before && !cased_after ? 0x03C2 : 0x03C3, out);
    } else {
      encode(simple_lower(c), out);
    }
  }
  return out;
}

// Works character by character with no look at the neighbours, so one pass is enough.
std::string to_upper_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = unicode_ctype();
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode(text, i);
    const char32_t c = cp.value;
    if (c == kRawByte) {
      out.push_back(text[i]);
    } else if (c < 0x80) {
      out.push_back(static_cast<char>((c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c));
    } else if (c == 0x00DF) {
      out += "SS";  // sharp s has no single capital in the default mapping
    } else if (loc == static_cast<locale_t>(0)) {
      encode(c, out);
    } else {
      encode(static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)), out);
    }
    i += cp.length;
  }
  return out;
}

// Removes white space everywhere, inside the text too: "a b" becomes "ab".
std::string strip_unicode_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode(text, i);
    if (cp.value == kRawByte || !is_white_space(cp.value)) out.append(text.substr(i, cp.length));
    i += cp.length;
  }
  return out;
}

// Counts bytes, not characters: a no-break space (two bytes) and a plain space before "x" give 3.
std::size_t leading_white_space_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto cp = decode(text, i);
    if (cp.value == kRawByte || !is_white_space(cp.value)) break;
    i += cp.length;
  }
  return i;
}

std::string trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto cp = decode(text, begin);
    if (cp.value == kRawByte || !is_white_space(cp.value)) break;
    begin += cp.length;
  }
  // UTF-8 is decoded forwards, so the end is found by moving it past each character that is not
  // white space. For " a b " begin is 1 and end goes to 2, then 4, giving "a b". A blank text
  // leaves end at begin, and the result is empty.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const auto cp = decode(text, i);
    i += cp.length;
    if (cp.value == kRawByte || !is_white_space(cp.value)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

// Missing, empty and blank texts all come out as nullopt, so a value returned is never empty.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trim_unicode_white_space(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    CodePoint c = decode(text, i);
    if (c.value == kRawByte) return false;
    i += c.length;
  }
  return true;
}

// 0 means an empty text or an ill-formed start, so a loop that advances by this result must handle
// 0 or it will not move.
std::size_t utf8_character_length(std::string_view text) {
  if (text.empty()) return 0;
  CodePoint c = decode(text, 0);
  return c.value == kRawByte ? 0 : c.length;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    CodePoint c = decode(text, i);
    if (c.value == kRawByte) {
      // U+FFFD, one for each bad byte: a text ending in a cut-off E2 82 gets two. The result can
      // therefore be longer than the input.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

// The result is a view into the caller's bytes and lives no longer than they do. An ill-formed
// byte counts as one character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
    i += decode(text, i).length;
  }
  return text.substr(0, std::min(i, text.size()));
}

std::string clip_for_message(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  std::size_t chars = 0;
  while (i < text.size() && chars < max_chars) {
    i += decode(text, i).length;
    ++chars;
  }
  // The ellipsis comes on top of max_chars and only when something was cut: with a limit of 3,
  // "abc" stays as it is and "abcd" becomes "abc…".
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "\u2026";
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // ASCII case never changes the length, so unequal sizes settle it and make b[i] valid below.
  // Bytes beyond ASCII must match exactly: "É" and "é" differ.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace kalvix::support
