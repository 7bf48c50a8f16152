// The drug-reference list compiled into the program and its one-time load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/pool.h"

namespace kalvix::db {

// One record of the list: the columns that go into drug_reference_products, in table order.
struct DrugReferenceCsvRow {
  std::string reference_id;
  std::string product_name;
  std::optional<std::string> manufacturer_name;
  std::optional<std::int64_t> units_per_pack;
  std::optional<std::string> drug_schedule;
  std::optional<double> gst_percent;
  std::optional<std::string> hsn_code;
  std::optional<std::int64_t> minimum_stock;
  std::optional<std::int64_t> reorder_quantity;
  std::optional<std::string> classification_name;
  std::optional<std::string> subclassification_name;
  std::optional<std::string> molecule_name;
  std::optional<std::string> composition_strength;
  std::optional<std::int64_t> product_item_type_id;
};

// Reads the list's CSV text record by record. Columns are found by their header names; unknown
// columns are ignored. Every failure throws DbError naming the record and the field.
class DrugReferenceReader {
 public:
  // Reads the header at once (throws when it lacks reference_id or product_name).
  explicit DrugReferenceReader(std::string_view csv);

  // The next record, or none at the end of the text.
  std::optional<DrugReferenceCsvRow> next();

  // 1-based number of the record last returned, and the line it started on.
  std::size_t record_number() const { return record_number_; }
  std::size_t record_line() const { return record_line_; }
  // "drug-reference list: record N (line L)": the prefix of every failure about a record.
  std::string where() const;

 private:
  bool read_fields(std::vector<std::string>& fields);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t record_number_ = 0;
  std::size_t record_line_ = 0;
  std::vector<std::string> header_;
  std::vector<int> column_of_;  // index into header_ of each read column, -1 when absent
  std::unordered_map<std::string, std::size_t> seen_ids_;
};

// Convenience for small texts: every record at once.
std::vector<DrugReferenceCsvRow> read_drug_reference_csv(std::string_view csv);

// The list as compiled into the program.
std::string_view shipped_drug_reference_csv();

// Loads the given list into drug_reference_products when the table is empty, in one
// transaction with one prepared statement; does nothing (and reads nothing) when the table holds
// any row. A failing record rolls the whole load back. Throws DbError.
void seed_drug_reference(Pool& pool, std::string_view csv);
// The same with the shipped list.
void seed_drug_reference(Pool& pool);
// Whether drug_reference_products holds any row.
bool drug_reference_loaded(Connection& conn);
// The load itself, inside the caller's write transaction: does nothing when the table holds any
// row. Throws DbError.
void load_drug_reference(Connection& conn, std::string_view csv);

}  // namespace kalvix::db
