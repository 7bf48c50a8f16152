#include "support/json_text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/unicode.h"

namespace kalvix::support {

namespace {

// What each byte becomes in a JSON string: 0 itself, else the letter after the backslash of a
// short escape ('"', '\\', 'b', 'f', 'n', 'r', 't'), or 'u' for a \\u00XX escape.
struct EscapeTable {
  char escape[256];
  constexpr EscapeTable() : escape() {
    for (int c = 0; c < 0x20; ++c) escape[c] = 'u';
    escape[static_cast<unsigned char>('"')] = '"';
    escape[static_cast<unsigned char>('\\')] = '\\';
    escape[static_cast<unsigned char>('\b')] = 'b';
    escape[static_cast<unsigned char>('\f')] = 'f';
    escape[static_cast<unsigned char>('\n')] = 'n';
    escape[static_cast<unsigned char>('\r')] = 'r';
    escape[static_cast<unsigned char>('\t')] = 't';
  }
};
constexpr EscapeTable kEscape;

// The text as a JSON string. Room for every byte escaped in two is made at once, runs that
// need no escape are copied whole, and only a control character (six bytes) asks for more: a
// text full of quotes (a mirrored row's payload, itself JSON) is written in one quick pass.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t used = out.size();
  out.resize(used + 2 * text.size() + 2);
  char* p = out.data() + used;
  *p++ = '"';
  const char* s = text.data();
  const char* end = s + text.size();
  while (s < end) {
    const char* run = s;
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the next byte that needs an escape.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - s >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
          _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) {
        s += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      s += 16;
    }
    if (end - s < 16)
#endif
      while (s < end && kEscape.escape[static_cast<unsigned char>(*s)] == 0) ++s;
    std::memcpy(p, run, static_cast<std::size_t>(s - run));
    p += s - run;
    if (s == end) break;
    const auto c = static_cast<unsigned char>(*s++);
    const char e = kEscape.escape[c];
    *p++ = '\\';
    if (e != 'u') {
      *p++ = e;
      continue;
    }
    // Four more bytes than were made room for.
    std::size_t at = static_cast<std::size_t>(p - out.data());
    out.resize(out.size() + 4);
    p = out.data() + at;
    *p++ = 'u';
    *p++ = '0';
    *p++ = '0';
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 0xF];
  }
  *p++ = '"';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

void JsonText::value_start() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonText& JsonText::begin_object() {
  value_start();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonText& JsonText::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

JsonText& JsonText::begin_array() {
  value_start();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonText& JsonText::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

JsonText& JsonText::key(std::string_view k) {
  value_start();
  // Keys are the program's own names: almost always plain ASCII, copied as they are.
  bool plain = true;
  for (char c : k) {
    if (kEscape.escape[static_cast<unsigned char>(c)] != 0 || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out_.push_back('"');
    out_.append(k.data(), k.size());
    out_.append("\":", 2);
  } else {
    append_escaped(out_, k);
    out_.push_back(':');
  }
  after_key_ = true;
  return *this;
}

namespace {

// Whether every byte is below 0x80, sixteen bytes at a time where the processor allows.
bool all_ascii(std::string_view v) {
  const char* s = v.data();
  const char* end = s + v.size();
#if defined(__SSE2__)
  for (; end - s >= 16; s += 16) {
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))) != 0) {
      return false;
    }
  }
#endif
  for (; s < end; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

}  // namespace

JsonText& JsonText::string(std::string_view v) {
  value_start();
  if (all_ascii(v) || is_valid_utf8(v)) {
    append_escaped(out_, v);
  } else {
    append_escaped(out_, lossy_utf8(v));
  }
  return *this;
}

JsonText& JsonText::null() {
  value_start();
  out_ += "null";
  return *this;
}

JsonText& JsonText::boolean(bool v) {
  value_start();
  out_ += v ? "true" : "false";
  return *this;
}

JsonText& JsonText::integer(std::int64_t v) {
  value_start();
  const fmt::format_int digits(v);
  out_.append(digits.data(), digits.size());
  return *this;
}

JsonText& JsonText::unsigned_integer(std::uint64_t v) {
  value_start();
  const fmt::format_int digits(v);
  out_.append(digits.data(), digits.size());
  return *this;
}

JsonText& JsonText::number(double v) {
  value_start();
  if (!std::isfinite(v)) {
    out_ += "null";
  } else if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    // A whole amount keeps a decimal point, as the JSON tree writes it (12.0).
    if (v == 0 && std::signbit(v)) out_.push_back('-');
    const fmt::format_int digits(static_cast<std::int64_t>(v));
    out_.append(digits.data(), digits.size());
    out_ += ".0";
  } else {
    fmt::format_to(std::back_inserter(out_), "{}", v);
  }
  return *this;
}

}  // namespace kalvix::support
