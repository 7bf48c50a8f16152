#include "support/json_text.h"

#include <fmt/format.h>

#include <cmath>

#include "support/unicode.h"

namespace kalvix::support {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the stretch that needs no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    run = i + 1;
  }
  out.append(text.substr(run));
  out.push_back('"');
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
  append_escaped(out_, k);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonText& JsonText::string(std::string_view v) {
  value_start();
  bool ascii = true;
  for (char c : v) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii || is_valid_utf8(v)) {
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
