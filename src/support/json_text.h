// Writing a JSON answer straight to text, for answers of thousands of rows where building a
// JSON tree first would cost more than the query that reads them. The output is what the
// tree would dump to: strings escaped, ill-formed UTF-8 replaced by U+FFFD, numbers in their
// shortest exact form, non-finite numbers as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::support {

class JsonText {
 public:
  JsonText() = default;
  // Reserves room for an answer of about that many bytes.
  explicit JsonText(std::size_t expected_size) { out_.reserve(expected_size); }

  JsonText& begin_object();
  JsonText& end_object();
  JsonText& begin_array();
  JsonText& end_array();
  // The key of the next value inside an object.
  JsonText& key(std::string_view k);

  JsonText& string(std::string_view v);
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

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void value_start();
  std::string out_;
  // Per open container: whether the next element is its first (no comma before it).
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace kalvix::support
