/*
 * Turns the drug-reference CSV text into rows of drug_reference_products, once, while that table
 * is empty. Seeding takes a pooled connection, checks the table, opens a transaction and pulls
 * records one at a time from the reader into a prepared insert. The reader maps wanted columns to
 * header positions when constructed, then splits, trims, converts and checks each record as it is
 * asked for. Its position, line and record counters move forward only and feed the error texts, so
 * a failure names the place in the list. The reader keeps a view of the text, which must outlive
 * it.
 */
#include "db/drug_reference.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "db/embedded_data.h"

namespace kalvix::db {
namespace {

constexpr std::string_view kListName = "drug-reference list";

// The header names read, in the order of DrugReferenceCsvRow and of the insert's parameters.
enum Column {
  kReferenceId,
  kProductName,
  kManufacturer,
  kUnitsPerPack,
  kSchedule,
  kGstPercent,
  kHsnCode,
  kMinimumStock,
  kReorderQuantity,
  kClassification,
  kSubclassification,
  kMolecule,
  kStrength,
  kItemTypeId,
  // Stays last: it sizes the name table and the column map. A new column needs an entry here, in
  // kHeaderNames, in the insert, in the row struct and in bind_all, at the same position in each
  // list.
  kColumnCount
};

// Indexed by Column. Too few names would still compile, leaving empty views at the end, so keep
// the two in step.
constexpr std::array<std::string_view, kColumnCount> kHeaderNames = {
    "reference_id",
    "product_name",
    "product_manufacturer_name",
    "product_units_per_pack",
    "product_drug_schedule",
    "product_gst_percent",
    "product_hsn_code",
    "product_minimum_stock",
    "product_reorder_quantity",
    "product_classification_name",
    "product_subclassification_name",
    "molecule_name",
    "composition_strength",
    "product_item_type_id",
};

constexpr std::string_view kInsertSql =
    "INSERT INTO drug_reference_products (reference_id, product_name, manufacturer_name, "
    "units_per_pack, drug_schedule, gst_percent, hsn_code, minimum_stock, reorder_quantity, "
    "classification_name, subclassification_name, molecule_name, composition_strength, "
    "product_item_type_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// Independent of locale, and bytes of multi-byte UTF-8 characters never count as space.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The result points into the caller's characters, so it is valid only as long as they are.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A signed 64-bit whole number; an explicit "+" is allowed, nothing else around the digits.
std::optional<std::int64_t> parse_integer(std::string_view s) {
  // from_chars takes "-" but not "+". "+5" becomes "5", while "+-5" keeps its plus and is then
  // refused.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Stopping before the end refuses "12.0" and "5 mg"; a value outside 64 bits sets ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A finite decimal number such as 5, 12.0, .5 or 1e1.
std::optional<double> parse_number(std::string_view s) {
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars also accepts "inf" and "nan", which isfinite turns away.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

DrugReferenceReader::DrugReferenceReader(std::string_view csv) : text_(csv) {
  // A byte-order mark is not part of the first column's name.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  std::vector<std::string> names;
  // header_ is still empty here, which is how read_fields knows not to count this line as a
  // record. Empty text leaves it empty, and the required-column check below then throws.
  if (read_fields(names)) {
    for (auto& name : names) header_.emplace_back(trim(name));
  }
  column_of_.assign(kColumnCount, -1);
  for (int c = 0; c < kColumnCount; ++c) {
    for (std::size_t i = 0; i < header_.size(); ++i) {
      if (header_[i] == kHeaderNames[c]) {
        column_of_[c] = static_cast<int>(i);
        // When a header name appears twice, the first column wins.
        break;
      }
    }
  }
  for (int required : {kReferenceId, kProductName}) {
    if (column_of_[required] < 0) {
      throw DbError(std::string(kListName) + ": the header has no " +
                    std::string(kHeaderNames[required]) + " column");
    }
  }
}

std::string DrugReferenceReader::where() const {
  return std::string(kListName) + ": record " + std::to_string(record_number_) + " (line " +
         std::to_string(record_line_) + ")";
}

// Splits the next non-empty line (a quoted field may span lines) into raw fields. False at the
// end of the text.
bool DrugReferenceReader::read_fields(std::vector<std::string>& fields) {
  fields.clear();
  // Blank lines separate nothing and are skipped.
  while (pos_ < text_.size()) {
    if (text_[pos_] == '\n') {
      ++pos_;
      ++line_;
    } else if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      pos_ += 2;
      ++line_;
    } else {
      break;
    }
  }
  if (pos_ >= text_.size()) return false;
  if (!header_.empty()) {
    ++record_number_;
    record_line_ = line_;
  }

  while (true) {
    std::string field;
    // A quote opens a quoted field only as the very first character; after a leading space it is
    // ordinary text, and commas then split the field.
    if (text_[pos_] == '"') {
      const std::size_t opened_on = line_;
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) {
          // While the header is being read there is no record to name, so where() would report
          // record 0.
          const std::string place = header_.empty() ? std::string(kListName) + ": header" : where();
          // The field being read is not in the list yet, so the list's size is its index. Without
          // a matching header name its 1-based number is used.
          const std::string field_name = fields.size() < header_.size()
                                             ? header_[fields.size()]
                                             : std::to_string(fields.size() + 1);
          throw DbError(place + ", field " + field_name + ": the quoted field opened on line " +
                        std::to_string(opened_on) + " is never closed");
        }
        const char c = text_[pos_];
        if (c == '"') {
          // A doubled quote stands for one: "a""b" gives a"b.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            field.push_back('"');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        // Line breaks inside quotes count too, or later records would report too low a line.
        if (c == '\n') ++line_;
        field.push_back(c);
        ++pos_;
      }
    }
    // Unquoted text, or whatever follows a closing quote up to the separator, is kept as is.
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') {
      // In a file with CRLF endings the last field keeps its "\r" here; trimming by the callers
      // removes it.
      field.push_back(text_[pos_++]);
    }
    fields.push_back(std::move(field));
    if (pos_ >= text_.size()) return true;
    if (text_[pos_] == '\n') {
      ++pos_;
      ++line_;
      return true;
    }
    ++pos_;  // the comma
    // Text ending right after a comma still has one more, empty, field: "a,b," gives three.
    if (pos_ >= text_.size()) {
      fields.emplace_back();
      return true;
    }
  }
}

std::optional<DrugReferenceCsvRow> DrugReferenceReader::next() {
  std::vector<std::string> fields;
  if (!read_fields(fields)) return std::nullopt;
  // A missing or extra separator would shift values into the wrong columns, so the count must
  // match exactly, ignored columns included.
  if (fields.size() != header_.size()) {
    throw DbError(where() + ": " + std::to_string(fields.size()) + " fields where the header has " +
                  std::to_string(header_.size()));
  }

  // Views into fields, which must stay unchanged until the row has its own copies. An absent
  // column stays empty and so reads as no value.
  std::array<std::string_view, kColumnCount> value{};
  for (int c = 0; c < kColumnCount; ++c) {
    if (column_of_[c] >= 0) value[c] = trim(fields[column_of_[c]]);
  }
  const auto field_error = [&](int c, const std::string& problem) {
    return DbError(where() + ", field " + std::string(kHeaderNames[c]) + ": " + problem);
  };
  const auto text = [&](int c) -> std::optional<std::string> {
    if (value[c].empty()) return std::nullopt;
    return std::string(value[c]);
  };
  const auto integer = [&](int c) -> std::optional<std::int64_t> {
    if (value[c].empty()) return std::nullopt;
    auto parsed = parse_integer(value[c]);
    if (!parsed) throw field_error(c, in_quotes(value[c]) + " is not a whole number");
    return parsed;
  };
  const auto number = [&](int c) -> std::optional<double> {
    if (value[c].empty()) return std::nullopt;
    auto parsed = parse_number(value[c]);
    if (!parsed) throw field_error(c, in_quotes(value[c]) + " is not a number");
    return parsed;
  };

  DrugReferenceCsvRow row;
  row.reference_id = std::string(value[kReferenceId]);
  row.product_name = std::string(value[kProductName]);
  row.manufacturer_name = text(kManufacturer);
  row.units_per_pack = integer(kUnitsPerPack);
  row.drug_schedule = text(kSchedule);
  row.gst_percent = number(kGstPercent);
  row.hsn_code = text(kHsnCode);
  row.minimum_stock = integer(kMinimumStock);
  row.reorder_quantity = integer(kReorderQuantity);
  row.classification_name = text(kClassification);
  row.subclassification_name = text(kSubclassification);
  row.molecule_name = text(kMolecule);
  row.composition_strength = text(kStrength);
  row.product_item_type_id = integer(kItemTypeId);

  // emplace leaves an existing entry alone, so if records 2 and 5 share an id, the error is placed
  // at record 5 and names record 2.
  const auto [first, inserted] = seen_ids_.emplace(row.reference_id, record_number_);
  if (!inserted) {
    throw field_error(kReferenceId, in_quotes(row.reference_id) + " already used by record " +
                                        std::to_string(first->second));
  }
  return row;
}

std::vector<DrugReferenceCsvRow> read_drug_reference_csv(std::string_view csv) {
  DrugReferenceReader reader(csv);
  std::vector<DrugReferenceCsvRow> rows;
  while (auto row = reader.next()) rows.push_back(std::move(*row));
  return rows;
}

// An empty view would fail in the reader for lack of a header, not load zero rows.
std::string_view shipped_drug_reference_csv() { return embedded_data("drug_reference.csv"); }

namespace {
const std::string_view kCountSql = "SELECT COUNT(*) FROM drug_reference_products";
}  // namespace

bool drug_reference_loaded(Connection& conn) { return conn.scalar(kCountSql).as_int() > 0; }

void load_drug_reference(Connection& conn, std::string_view csv) {
  // Another program opening the same new file (the configuration tool beside the desktop
  // program) may have loaded the list between a first look and the write lock.
  if (drug_reference_loaded(conn)) return;
  DrugReferenceReader reader(csv);
  Statement insert(conn, kInsertSql);
  // Parsing and inserting alternate, so a bad record is found after earlier ones were inserted;
  // undoing those is up to the caller's transaction.
  while (auto row = reader.next()) {
    // A stepped statement has to be reset before it can take new values.
    insert.reset();
    insert.bind_all({row->reference_id, row->product_name, row->manufacturer_name,
                     row->units_per_pack, row->drug_schedule, row->gst_percent, row->hsn_code,
                     row->minimum_stock, row->reorder_quantity, row->classification_name,
                     row->subclassification_name, row->molecule_name, row->composition_strength,
                     row->product_item_type_id});
    try {
      insert.step();
    } catch (const DbError& e) {
      // The reader has not moved on yet, so where() still names the row that was refused.
      throw DbError(reader.where() + ": " + e.what());
    }
  }
}

void seed_drug_reference(Pool& pool, std::string_view csv) {
  auto conn = pool.acquire();
  // A first look that spares opening a transaction when the list is already there;
  // load_drug_reference repeats it inside the transaction.
  if (drug_reference_loaded(*conn)) return;
  Transaction tx(*conn);
  load_drug_reference(*conn, csv);
  tx.commit();
}

void seed_drug_reference(Pool& pool) { seed_drug_reference(pool, shipped_drug_reference_csv()); }

}  // namespace kalvix::db
