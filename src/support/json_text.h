// Writing a JSON answer straight to text, for answers of thousands of rows where building a
// JSON tree first would cost more than the query that reads them. The output is what the
// tree would dump to: strings escaped, ill-formed UTF-8 replaced by U+FFFD, numbers in their
// shortest exact form, non-finite numbers as null.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::support {

namespace json_text_detail {

// Bytes that a string cannot be copied over as they are: control characters, the quote, the
// backslash (escaped), and every byte above ASCII (checked as UTF-8).
inline constexpr std::array<bool, 256> kNeedsCare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();

// Whether any of the eight bytes in `x` needs care (the table's bytes, tested all at once).
inline bool word_needs_care(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t quote = x ^ (kOnes * '"');
  const std::uint64_t backslash = x ^ (kOnes * '\\');
  const std::uint64_t control = (x - kOnes * 0x20) & ~x;
  const std::uint64_t is_quote = (quote - kOnes) & ~quote;
  const std::uint64_t is_backslash = (backslash - kOnes) & ~backslash;
  return ((control | is_quote | is_backslash | x) & kHigh) != 0;
}

// The length of the leading stretch that can be copied as it is.
inline std::size_t plain_prefix(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word_needs_care(word)) break;
  }
  while (i < n && !kNeedsCare[p[i]]) ++i;
  return i;
}

}  // namespace json_text_detail

// The hot paths (keys, plain text, the separators) are inline: a long list writes tens of
// thousands of them.
class JsonText {
 public:
  JsonText() = default;
  // Reserves room for an answer of about that many bytes.
  explicit JsonText(std::size_t expected_size) { grow(expected_size); }

  JsonText& begin_object();
  JsonText& end_object();
  JsonText& begin_array();
  JsonText& end_array();
  // The key of the next value inside an object.
  JsonText& key(std::string_view k) {
    value_start();
    if (json_text_detail::plain_prefix(k) == k.size()) {
      quoted(k);
    } else {
      escaped(k);
    }
    put(':');
    after_key_ = true;
    return *this;
  }

  JsonText& string(std::string_view v) {
    value_start();
    const std::size_t plain = json_text_detail::plain_prefix(v);
    if (plain == v.size()) {
      quoted(v);
    } else {
      string_with_care(v, plain);
    }
    return *this;
  }
  JsonText& null();
  JsonText& boolean(bool v);
  JsonText& integer(std::int64_t v);
  JsonText& unsigned_integer(std::uint64_t v);
  JsonText& number(double v);
  JsonText& optional_string(const std::optional<std::string_view>& v) {
    return v ? string(*v) : null();
  }

  // key(k) followed by the value.
  JsonText& field(std::string_view k, std::string_view v) { return key(k).string(v); }
  JsonText& field(std::string_view k, const char* v) { return key(k).string(v); }
  JsonText& field(std::string_view k, const std::string& v) { return key(k).string(v); }
  JsonText& field(std::string_view k, const std::optional<std::string_view>& v) {
    return key(k).optional_string(v);
  }
  JsonText& field(std::string_view k, std::int64_t v) { return key(k).integer(v); }
  JsonText& field(std::string_view k, int v) { return key(k).integer(v); }
  JsonText& field(std::string_view k, double v) { return key(k).number(v); }
  JsonText& field(std::string_view k, bool v) { return key(k).boolean(v); }
  JsonText& null_field(std::string_view k) { return key(k).null(); }

  std::string_view text() const { return std::string_view(buf_.data(), size_); }
  std::string take() {
    buf_.resize(size_);
    size_ = 0;
    return std::move(buf_);
  }

 private:
  // The bytes are written into buf_ (its size is the room made so far) up to size_: appending
  // to a std::string byte by byte costs a call per byte, which made long answers slow.
  char* room(std::size_t n) {
    if (buf_.size() - size_ < n) grow(n);
    return buf_.data() + size_;
  }
  void put(char c) {
    *room(1) = c;
    ++size_;
  }
  void put(std::string_view s);
  void grow(std::size_t n);
  void value_start() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (first_.back() == 0) put(',');
      first_.back() = 0;
    }
  }
  // A text that needs no escape, in quotes.
  void quoted(std::string_view s) {
    char* p = room(s.size() + 2);
    *p++ = '"';
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p[s.size()] = '"';
    size_ += s.size() + 2;
  }
  // Any text, escaped, in quotes; its bytes are kept as they are (valid UTF-8 is the caller's).
  void escaped(std::string_view s);
  // The same without the quotes.
  void escaped_body(std::string_view s);
  void string_with_care(std::string_view v, std::size_t plain);

  // From this size on the room is made in large pages where the system has them.
  static constexpr std::size_t kHugeAnswer = 8u << 20;

  std::string buf_;
  std::size_t size_ = 0;
  // Per open container: 1 while the next element is its first (no comma before it). A string,
  // so that the usual few levels of nesting need no allocation.
  std::string first_;
  bool after_key_ = false;
};

}  // namespace kalvix::support
