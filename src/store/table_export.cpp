#include "store/table_export.h"

namespace kalvix::store {

namespace {

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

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
    std::string q = quote_identifier(columns[i]);
    sql += "COALESCE(CAST(" + q + " AS TEXT), '') AS " + q;
  }
  return sql + " FROM " + quote_identifier(table);
}

}  // namespace kalvix::store
