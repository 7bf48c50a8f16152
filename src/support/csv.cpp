#include "support/csv.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvix::support {

namespace {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  // By runs up to each inner quote, which is then doubled.
  for (std::size_t q; (q = text.find('"')) != std::string_view::npos;) {
    out.append(text.data(), q + 1);
    out += '"';
    text.remove_prefix(q + 1);
  }
  out.append(text.data(), text.size());
  out += '"';
}

// Whether the text holds a comma, a double quote, a line feed or a carriage return: the
// fields that go between quotes. Sixteen bytes at a time where the processor allows (the ids
// and names of tables of millions of rows).
bool needs_quotes(std::string_view text) {
  const char* s = text.data();
  const char* const end = s + text.size();
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; end - s >= 16; s += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  // All four special characters sort at or below ','.
  for (; s < end; ++s) {
    const char c = *s;
    if (c <= ',' && (c == ',' || c == '"' || c == '\n' || c == '\r')) return true;
  }
  return false;
}

// Between quotes, inner quotes doubled; a formula's apostrophe, when asked, inside the quotes.
char* put_quoted(char* out, std::string_view text, bool apostrophe = false) {
  *out++ = '"';
  if (apostrophe) *out++ = '\'';
  for (char c : text) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

}  // namespace

char* put_csv_field(char* out, std::string_view text) {
  if (needs_quotes(text)) return put_quoted(out, text);
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_csv_text(char* out, std::string_view text) {
  if (!csv_text_looks_like_formula(text)) return put_csv_field(out, text);
  if (needs_quotes(text)) return put_quoted(out, text, true);
  *out++ = '\'';
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

bool csv_text_looks_like_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

void append_csv_field(std::string& out, std::string_view text) {
  if (needs_quotes(text)) {
    append_quoted(out, text);
  } else {
    out.append(text.data(), text.size());
  }
}

void append_csv_text(std::string& out, std::string_view text) {
  if (!csv_text_looks_like_formula(text)) {
    append_csv_field(out, text);
    return;
  }
  std::string guarded = "'";
  guarded.append(text.data(), text.size());
  append_csv_field(out, guarded);
}

void append_csv_text_quoted(std::string& out, std::string_view text) {
  if (!csv_text_looks_like_formula(text)) {
    append_quoted(out, text);
    return;
  }
  std::string guarded = "'";
  guarded.append(text.data(), text.size());
  append_quoted(out, guarded);
}

}  // namespace kalvix::support
