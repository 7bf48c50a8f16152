#include "support/json_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/memory.h"
#include "support/unicode.h"

namespace kalvix::support {

// The room is made without writing zeros into it (resize would): the zeros of a growing answer
// of tens of megabytes cost as much as writing its text. This file is built as C++23 for
// resize_and_overwrite; the string is the same type in every file of the program.
void JsonText::grow(std::size_t n) {
  const std::size_t want = std::max(buf_.size() * 2, size_ + n + 256);
  if (want < kHugeAnswer) {
    buf_.resize_and_overwrite(want, [](char*, std::size_t room) { return room; });
    return;
  }
  // A register of tens of megabytes: the new room is asked for in large pages before the text
  // so far is copied in, so writing it takes hundreds of page faults instead of tens of thousands.
  std::string next;
  next.reserve(want);
  advise_large_pages(next.data(), want);
  next.resize_and_overwrite(want, [&](char* p, std::size_t room) {
    if (size_) std::memcpy(p, buf_.data(), size_);
    return room;
  });
  buf_ = std::move(next);
}

void JsonText::put(std::string_view s) {
  if (s.empty()) return;
  std::memcpy(room(s.size()), s.data(), s.size());
  size_ += s.size();
}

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

// Any text, escaped, in quotes; its bytes are kept as they are (valid UTF-8 is the caller's).
void JsonText::escaped(std::string_view text) {
  put('"');
  escaped_body(text);
  put('"');
}

// Room for every byte escaped in two is made at once, so a run that needs no escape is copied
// sixteen bytes at a time with one store (bytes past the run are overwritten by what follows),
// and only a control character (six bytes) asks for more: a text full of quotes (a mirrored
// row's payload, itself JSON) is written in one quick pass without a call per quote.
void JsonText::escaped_body(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A long text is escaped a megabyte at a time: room for twice a whole text of hundreds of
  // megabytes (a register's CSV inside its answer) went past the room made for the answer and
  // grew it, copying all that was written before.
  constexpr std::size_t kStretch = 1 << 20;
  const char* s = text.data();
  const char* const text_end = s + text.size();
  for (;;) {
    const char* const end =
        static_cast<std::size_t>(text_end - s) > kStretch ? s + kStretch : text_end;
    // Invariant: from p on there is room for twice what is left of the stretch.
    char* p = room(2 * static_cast<std::size_t>(end - s));
    char* const first = p;
    int control_char = -1;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
#endif
    while (s < end) {
#if defined(__SSE2__)
      if (end - s >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        // Sixteen bytes fit: at least 32 are free while sixteen or more are left.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        const int mask = _mm_movemask_epi8(hit);
        if (mask == 0) {
          s += 16;
          p += 16;
          continue;
        }
        const int plain = __builtin_ctz(static_cast<unsigned>(mask));
        s += plain;
        p += plain;
      } else if (kEscape.escape[static_cast<unsigned char>(*s)] == 0) {
        *p++ = *s++;
        continue;
      }
#else
      if (kEscape.escape[static_cast<unsigned char>(*s)] == 0) {
        *p++ = *s++;
        continue;
      }
#endif
      const auto c = static_cast<unsigned char>(*s++);
      const char e = kEscape.escape[c];
      *p++ = '\\';
      if (e == 'u') {
        control_char = c;
        break;
      }
      *p++ = e;
    }
    size_ += static_cast<std::size_t>(p - first);
    if (control_char < 0) {
      if (s == text_end) return;
      continue;
    }
    // A \u00XX escape is four bytes more than the room made; the rest goes on in fresh room.
    char* q = room(5);
    q[0] = 'u';
    q[1] = '0';
    q[2] = '0';
    q[3] = kHex[control_char >> 4];
    q[4] = kHex[control_char & 0xF];
    size_ += 5;
  }
}

JsonText& JsonText::begin_object() {
  value_start();
  put('{');
  first_.push_back(1);
  return *this;
}

JsonText& JsonText::end_object() {
  put('}');
  first_.pop_back();
  return *this;
}

JsonText& JsonText::begin_array() {
  value_start();
  put('[');
  first_.push_back(1);
  return *this;
}

JsonText& JsonText::end_array() {
  put(']');
  first_.pop_back();
  return *this;
}

// Text with something that needs care after its first `plain` bytes: escaped, and when it is
// not valid UTF-8, with its stray bytes replaced first.
void JsonText::string_with_care(std::string_view v, std::size_t plain) {
  if (all_ascii(v.substr(plain)) || is_valid_utf8(v)) {
    escaped(v);
  } else {
    escaped(lossy_utf8(v));
  }
}

JsonText& JsonText::null() {
  value_start();
  put("null");
  return *this;
}

JsonText& JsonText::boolean(bool v) {
  value_start();
  put(v ? "true" : "false");
  return *this;
}

JsonText& JsonText::integer(std::int64_t v) {
  value_start();
  const fmt::format_int digits(v);
  put(std::string_view(digits.data(), digits.size()));
  return *this;
}

JsonText& JsonText::unsigned_integer(std::uint64_t v) {
  value_start();
  const fmt::format_int digits(v);
  put(std::string_view(digits.data(), digits.size()));
  return *this;
}

JsonText& JsonText::number(double v) {
  value_start();
  if (!std::isfinite(v)) {
    put("null");
  } else if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    // A whole amount keeps a decimal point, as the JSON tree writes it (12.0).
    if (v == 0 && std::signbit(v)) put('-');
    const fmt::format_int digits(static_cast<std::int64_t>(v));
    put(std::string_view(digits.data(), digits.size()));
    put(".0");
  } else {
    // The shortest form of a double is at most 24 characters.
    char* p = room(32);
    char* end = fmt::format_to(p, "{}", v);
    size_ += static_cast<std::size_t>(end - p);
  }
  return *this;
}

}  // namespace kalvix::support
