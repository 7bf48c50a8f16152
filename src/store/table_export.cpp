#include "store/table_export.h"

#include <sqlite3.h>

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
    // Read as stored: the text form comes from SQLite's own conversion (the same as a CAST
    // to TEXT), and the storage class tells text from numbers.
    sql += db::quote_identifier(columns[i]);
  }
  return sql + " FROM " + db::quote_identifier(table);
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
  const int n = static_cast<int>(columns.size());
  std::vector<ExportField> fields(columns.size());
  std::size_t count = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    for (int i = 0; i < n; ++i) {
      ExportField& field = fields[static_cast<std::size_t>(i)];
      const int type = sqlite3_column_type(raw, i);
      field.stored_as_text = type == SQLITE_TEXT || type == SQLITE_BLOB;
      const char* text = type == SQLITE_NULL
                             ? nullptr
                             : reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
      field.text =
          text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, i)))
               : std::string_view();
    }
    row(fields);
    ++count;
  }
  if (rc != SQLITE_DONE) throw db::DbError(sqlite3_errmsg(db));
  return count;
}

}  // namespace kalvix::store
