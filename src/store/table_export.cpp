#include "store/table_export.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace kalvix::store {

std::vector<std::string> load_table_columns(db::Connection& conn, std::string_view table) {
  std::vector<std::string> names;
  for (const db::Row& row : conn.fetch_all("SELECT name FROM pragma_table_info(?1)", {table})) {
    names.push_back(row[0].as_text());
  }
  return names;
}

std::string build_export_query(std::string_view table, const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    // Read as stored: the text form is SQLite's own conversion (the same as a CAST to TEXT),
    // and the storage class tells text from numbers.
    sql += db::quote_identifier(columns[i]);
  }
  return sql + " FROM " + db::quote_identifier(table);
}

std::size_t real_as_sqlite_text(double v, char* out) {
  if (!std::isfinite(v)) return 0;
  if (v == 0) {
    // SQLite writes a negative zero as 0.0 too.
    std::memcpy(out, "0.0", 3);
    return 3;
  }
  // The shortest form that reads back as the same double, as d.ddde±x.
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  if (res.ec != std::errc()) return 0;
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  std::size_t n = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (n == 15) return 0;  // 16 or 17 digits: SQLite rounds them to 15
    digits[n++] = *p;
  }
  if (p == res.ptr) return 0;
  int exp = 0;
  if (std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exp).ec != std::errc()) return 0;
  // Beyond these SQLite writes the exponent form (1.0e+15, 1.0e-05).
  if (exp < -4 || exp > 14) return 0;
  // Within 15 digits the shortest form is the 15-digit rounding SQLite makes, written in fixed
  // notation without trailing zeros and with ".0" kept on a whole number.
  char* o = out;
  if (negative) *o++ = '-';
  if (exp < 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = -1; i > exp; --i) *o++ = '0';
    std::memcpy(o, digits, n);
    o += n;
  } else {
    const auto whole = static_cast<std::size_t>(exp) + 1;
    for (std::size_t i = 0; i < whole; ++i) *o++ = i < n ? digits[i] : '0';
    *o++ = '.';
    if (n > whole) {
      std::memcpy(o, digits + whole, n - whole);
      o += n - whole;
    } else {
      *o++ = '0';
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t for_each_export_row(
    db::Connection& conn, std::string_view table, const std::vector<std::string>& columns,
    const std::function<void(const std::vector<ExportField>& fields)>& row) {
  std::string sql = build_export_query(table, columns);
  sqlite3* db = conn.handle();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    throw db::DbError(sqlite3_errmsg(db));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
  const std::size_t n = columns.size();
  std::vector<ExportField> fields(n);
  // Numbers are written here rather than by SQLite: its text of a float goes through its printf,
  // which took a third of the time of exporting a table of amounts.
  struct NumberText {
    char text[kRealTextRoom];
  };
  std::vector<NumberText> numbers(n);
  std::size_t count = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    for (std::size_t i = 0; i < n; ++i) {
      ExportField& field = fields[i];
      sqlite3_value* value = sqlite3_column_value(raw, static_cast<int>(i));
      const int type = sqlite3_value_type(value);
      field.stored_as_text = type == SQLITE_TEXT || type == SQLITE_BLOB;
      char* number = numbers[i].text;
      if (type == SQLITE_NULL) {
        field.text = std::string_view();
        continue;
      }
      if (type == SQLITE_INTEGER) {
        const auto res = std::to_chars(number, number + kRealTextRoom, sqlite3_value_int64(value));
        field.text = std::string_view(number, static_cast<std::size_t>(res.ptr - number));
        continue;
      }
      if (type == SQLITE_FLOAT) {
        if (std::size_t len = real_as_sqlite_text(sqlite3_value_double(value), number)) {
          field.text = std::string_view(number, len);
          continue;
        }
      }
      // Text, and the floats SQLite writes in its own way (16-17 digits, exponents, Inf).
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      field.text =
          text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
               : std::string_view();
    }
    row(fields);
    ++count;
  }
  if (rc != SQLITE_DONE) throw db::DbError(sqlite3_errmsg(db));
  return count;
}

}  // namespace kalvix::store
