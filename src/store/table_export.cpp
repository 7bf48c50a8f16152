#include "store/table_export.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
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

std::size_t real_as_any_sqlite_text(double v, char* out) {
  if (std::size_t n = real_as_sqlite_text(v, out)) return n;
  // SQLite's own printf with the format its text of a float uses.
  sqlite3_snprintf(static_cast<int>(kRealTextRoom), out, "%!.15g", v);
  return std::strlen(out);
}

std::size_t for_each_export_batch(db::Connection& conn, std::string_view table,
                                  const std::vector<std::string>& columns, std::size_t batch_bytes,
                                  const std::function<void(ExportBatch& full)>& full) {
  std::string sql = build_export_query(table, columns);
  sqlite3* db = conn.handle();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    throw db::DbError(sqlite3_errmsg(db));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
  const int n = static_cast<int>(columns.size());
  ExportBatch batch;
  // Batches go round, so their room is made once or twice in a whole export.
  auto room = [&](std::size_t need) {
    if (batch.bytes.size() - batch.used < need) {
      batch.bytes.resize(std::max(batch.bytes.size() * 2, batch.used + need + batch_bytes / 8));
    }
    return batch.bytes.data() + batch.used;
  };
  std::size_t count = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    for (int i = 0; i < n; ++i) {
      sqlite3_value* value = sqlite3_column_value(raw, i);
      const int type = sqlite3_value_type(value);
      if (type == SQLITE_NULL) {
        *room(1) = kExportNull;
        batch.used += 1;
      } else if (type == SQLITE_INTEGER) {
        char* p = room(9);
        *p = kExportInteger;
        const sqlite3_int64 v = sqlite3_value_int64(value);
        std::memcpy(p + 1, &v, 8);
        batch.used += 9;
      } else if (type == SQLITE_FLOAT) {
        char* p = room(9);
        *p = kExportReal;
        const double v = sqlite3_value_double(value);
        std::memcpy(p + 1, &v, 8);
        batch.used += 9;
      } else {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const auto len = text ? static_cast<std::uint32_t>(sqlite3_value_bytes(value)) : 0u;
        char* p = room(5 + len);
        *p = kExportText;
        std::memcpy(p + 1, &len, 4);
        if (len) std::memcpy(p + 5, text, len);
        batch.used += 5 + len;
      }
    }
    ++batch.rows;
    ++count;
    if (batch.used >= batch_bytes) {
      full(batch);
      batch.used = 0;
      batch.rows = 0;
    }
  }
  if (rc != SQLITE_DONE) throw db::DbError(sqlite3_errmsg(db));
  if (batch.rows) full(batch);
  return count;
}

}  // namespace kalvix::store
