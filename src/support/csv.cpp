#include "support/csv.h"

namespace kalvix::support {

namespace {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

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
  // One pass over the bytes: this runs for every field of tables with millions of rows. All
  // four special characters sort at or below ','.
  bool quote = false;
  for (char c : text) {
    if (c <= ',' && (c == ',' || c == '"' || c == '\n' || c == '\r')) {
      quote = true;
      break;
    }
  }
  if (quote) {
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
