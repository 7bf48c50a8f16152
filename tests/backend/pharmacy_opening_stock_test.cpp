// Opening stock: the cells of a spreadsheet row read into numbers and an expiry date, the
// preview, and the one-time import into products and batches.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "support/opening_stock_cells.h"
#include "support/periods.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;
namespace support = kalvix::support;

namespace {

// ---- cells ----

// What a cell gives: a value written as text ("1200", "none" for an absent value) or the
// message.
template <class T>
std::string outcome(const support::Parsed<T>& p);

// These overloads stand before the definition of outcome on purpose. Their argument types are
// built in or belong to std, so argument-dependent lookup would not search this unnamed namespace,
// and a template sees only the overloads declared ahead of its definition. A text_of for a new
// result type has to go above outcome too.
std::string text_of(std::int64_t v) { return std::to_string(v); }
std::string text_of(const std::string& v) { return v; }
// An empty optional becomes "none", so a table can tell a blank cell from a stored 0.
std::string text_of(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : "none";
}
// The stream keeps its default of six significant digits and drops trailing zeros: 1234.50 prints
// as "1234.5", 1e3 as "1000", and negative zero keeps its sign as "-0". An expected text with more
// digits than that would not match, so keep table amounts short.
std::string text_of(const std::optional<double>& v) {
  if (!v) return "none";
  std::ostringstream out;
  out << *v;
  return out.str();
}

// The failure test has to come first, because std::get throws when the result holds the message
// and not a T. The "! " prefix keeps a message from being taken for a value, which matters where T
// is itself a string, as for expiry dates.
template <class T>
std::string outcome(const support::Parsed<T>& p) {
  if (support::failed(p)) return "! " + support::problem(p);
  return text_of(std::get<T>(p));
}

// The cell is optional because an absent cell and an empty one are different inputs. The required
// fields refuse both with the same message, and the table checks each form.
struct CellCase {
  const char* function;
  std::optional<std::string> cell;
  std::string expected;  // the value, or "! " and the message
};

// Picks the reader by the short name in the table. The readers return different types (plain
// integer, optional integer, optional double, string), and outcome brings them all to text so that
// one table and one comparison serve them all.
std::string run(const CellCase& c) {
  const std::string f = c.function;
  if (f == "quantity") return outcome(support::parse_quantity(c.cell));
  if (f == "units") return outcome(support::parse_units_per_pack(c.cell));
  if (f == "free") return outcome(support::parse_non_negative_quantity(c.cell));
  // parse_amount takes the field's label and builds its messages from it, so the same reader says
  // "purchase price must be a number" here and "GST percentage must be a number" on the next line.
  if (f == "purchase") return outcome(support::parse_amount(c.cell, "purchase price"));
  if (f == "gst") return outcome(support::parse_amount(c.cell, "GST percentage"));
  if (f == "expiry") return outcome(support::normalize_expiry_date(c.cell));
  // Matches no expected text in the table, so a mistyped function name fails its case and does not
  // slip through.
  return "unknown function";
}

// The table pins the edges of each reader. 9223372036854775808 is one more than a signed 64-bit
// integer holds, so it gets the whole-number message and not the upper-bound one. A blank units
// cell gives "none" while a blank free quantity gives 0. Text such as nan, inf and 1e999 is read
// as a number and then refused with the "cannot be negative" wording. Serials count from 20000 to
// 80000 inclusive, and the neighbours on both sides are refused. A day of 00 is read as a month
// form.
TEST(OpeningStockCells, EachCellGivesItsValueOrItsMessage) {
  const CellCase cases[] = {
      // Quantities: commas removed, whole numbers only, above zero.
      {"quantity", "1,200", "1200"},
      {"quantity", " +7 ", "7"},
      {"quantity", "12.0", "! quantity must be a whole number"},
      {"quantity", "0", "! quantity must be greater than zero"},
      {"quantity", "-3", "! quantity must be greater than zero"},
      {"quantity", "", "! quantity is required"},
      {"quantity", std::nullopt, "! quantity is required"},
      {"quantity", " \t", "! quantity is required"},
      {"quantity", ",,", "! quantity must be a whole number"},
      {"quantity", "1 200", "! quantity must be a whole number"},
      {"quantity", "9223372036854775808", "! quantity must be a whole number"},
      // No shelf holds more than a billion units of one row.
      {"quantity", "1,000,000,000", "1000000000"},
      {"quantity", "1000000001", "! quantity cannot be more than 1000000000"},
      {"units", "", "none"},
      {"units", "10", "10"},
      {"units", "0", "! units per pack must be greater than zero"},
      {"units", "10 tabs", "! units per pack must be a whole number"},
      {"free", "", "0"},
      {"free", "2", "2"},
      {"free", "-1", "! free quantity cannot be negative"},
      {"free", "1.5", "! free quantity must be a whole number"},
      {"free", "1000000001", "! free quantity cannot be more than 1000000000"},
      // Amounts: ordinary decimals, not negative, finite.
      {"purchase", "1,234.50", "1234.5"},
      {"purchase", ".5", "0.5"},
      {"purchase", "5.", "5"},
      {"purchase", "1e3", "1000"},
      {"purchase", "-0", "-0"},
      {"purchase", "", "none"},
      {"purchase", "abc", "! purchase price must be a number"},
      {"purchase", "Rs. 10", "! purchase price must be a number"},
      {"purchase", "0x10", "! purchase price must be a number"},
      {"purchase", "-2", "! purchase price cannot be negative"},
      {"purchase", "nan", "! purchase price cannot be negative"},
      {"purchase", "inf", "! purchase price cannot be negative"},
      {"purchase", "1e999", "! purchase price cannot be negative"},
      {"gst", "250", "250"},
      {"gst", "12%", "! GST percentage must be a number"},
      // Expiry: day forms, month forms (the month's last day), spreadsheet serials.
      {"expiry", "2026-03-31", "2026-03-31"},
      {"expiry", "2026-03-31T00:00:00.000Z", "2026-03-31"},
      {"expiry", "2026-03-31 10:30:00", "2026-03-31"},
      {"expiry", "31/03/2026", "2026-03-31"},
      {"expiry", "'31/03/2026'", "2026-03-31"},
      {"expiry", "\"'31.03.2026'\"", "2026-03-31"},
      {"expiry", "31 Mar 2026", "2026-03-31"},
      {"expiry", "31Mar2026", "2026-03-31"},
      {"expiry", "31 march 2026", "2026-03-31"},
      {"expiry", "31-MAR-2026", "2026-03-31"},
      {"expiry", "31/03/25", "2025-03-31"},
      {"expiry", "31/03/75", "2075-03-31"},
      {"expiry", "OCT-2026", "2026-10-31"},
      {"expiry", "Feb-2024", "2024-02-29"},
      {"expiry", "Feb-2025", "2025-02-28"},
      {"expiry", "Dec/25", "2025-12-31"},
      {"expiry", "December 2026", "2026-12-31"},
      {"expiry", "03/2026", "2026-03-31"},
      {"expiry", "03/75", "2075-03-31"},
      {"expiry", "2026-03-00", "2026-03-31"},
      {"expiry", "2026/12", "2026-12-31"},
      {"expiry", "45382", "2024-03-31"},
      {"expiry", "20000", "1954-10-03"},
      {"expiry", "80000", "2119-01-11"},
      {"expiry", "19999", "! expiry date is not recognized"},
      {"expiry", "80001", "! expiry date is not recognized"},
      {"expiry", "31/02/2026", "! expiry date is not recognized"},
      {"expiry", "13/2026", "! expiry date is not recognized"},
      {"expiry", "soon", "! expiry date is not recognized"},
      {"expiry", "''", "! expiry date is not recognized"},
      {"expiry", "", "! expiry date is required"},
      {"expiry", std::nullopt, "! expiry date is required"},
  };
  // EXPECT and not ASSERT, so one bad case does not hide the rest. The label prints an absent cell
  // as <absent>, which an empty one would otherwise resemble.
  for (const auto& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.function << " [" << c.cell.value_or("<absent>") << "]";
  }
}

// ---- the commands ----

Json row(int number, const std::string& name, Json cells = Json::object()) {
  Json r = {{"sourceRowNumber", number}, {"productName", name}};
  // The cells are merged into the same flat object as the row number and name. A test leaves a
  // cell out by not naming it, which makes it absent and not blank.
  for (auto it = cells.begin(); it != cells.end(); ++it) r[it.key()] = it.value();
  return r;
}

// Both commands take a single argument called input, so one builder serves the preview and the
// import. Sending the same rows to each is how the tests show that the two agree.
Json input(const Json& rows, const char* file = "stock.xlsx") {
  return {{"input", {{"sourceFileName", file}, {"rows", rows}}}};
}

// Reads the app's database directly, so a test can check what was stored and not only what a
// command replied.
std::int64_t count(TestApp& app, const std::string& sql) {
  auto conn = app.pool().acquire();
  return conn->scalar(sql).as_int();
}

// Several rows carry more than one bad cell to fix the order of the checks. Row 2 has a blank name
// and a bad quantity, and only the name is reported. Row 3 shows expiry coming before MRP. Row 5
// has a zero pack size, a negative free quantity and no expiry date, and the pack size wins.
// Changing the order of the checks changes these messages.
TEST(OpeningStock, PreviewReportsTheFirstProblemOfEachRowInOrder) {
  TestApp app;
  const Json rows = Json::array({
      row(2, "  ", {{"quantity", "x"}}),
      row(3, "Crocin", {{"quantity", "10"}, {"expiryDate", "soon"}, {"mrp", "-1"}}),
      row(4, "Crocin", {{"quantity", "10"}, {"expiryDate", "03/2027"}, {"mrp", "-1"}}),
      row(5, "Crocin", {{"quantity", "10"}, {"unitsPerPack", "0"}, {"freeQuantity", "-1"}}),
      row(6, "Crocin", {{"quantity", "10"}, {"expiryDate", "03/2027"}, {"salePrice", "a"}}),
      row(7, "Crocin", {{"quantity", "10"}, {"expiryDate", "03/2027"}, {"gstPercent", "-5"}}),
      row(8, "Crocin", {{"quantity", "10"}, {"expiryDate", "03/2027"}}),
  });
  EXPECT_EQ(
      app.invoke("preview_opening_stock_csv", input(rows)),
      (Json{{"importableRows", 1},
            {"rejectedRows", 6},
            {"errors",
             {"Row 2: product name is required", "Row 3: expiry date is not recognized",
              "Row 4: MRP cannot be negative", "Row 5: units per pack must be greater than zero",
              "Row 6: sale price must be a number", "Row 7: GST percentage cannot be negative"}}}));
  // An empty list is a valid preview with zero counts. The import refuses the same list with an
  // error.
  EXPECT_EQ(app.invoke("preview_opening_stock_csv", input(Json::array())),
            (Json{{"importableRows", 0}, {"rejectedRows", 0}, {"errors", Json::array()}}));

  // Only the first 20 messages; the counts cover every row.
  Json bad = Json::array();
  // The rows are numbered 10 to 34 and have no quantity, so all 25 are refused. The twentieth
  // message, at index 19, belongs to row 10 + 19 = 29.
  for (int i = 0; i < 25; ++i) bad.push_back(row(10 + i, "X"));
  Json p = app.invoke("preview_opening_stock_csv", input(bad));
  EXPECT_EQ(p["rejectedRows"], 25);
  ASSERT_EQ(p["errors"].size(), 20u);
  EXPECT_EQ(p["errors"][19], "Row 29: quantity is required");
  // A preview leaves no import record behind, however many rows it has read.
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM opening_stock_imports"), 0);
}

// Names that do not fit a screen are refused row by row, in the preview and the import alike,
// a whole 10 MB cell included; the counts add up to the rows sent.
// Names too long or holding a control character, and other cells holding one, refuse their row.
TEST(OpeningStock, NamesThatCannotBeShownAreRefused) {
  TestApp app;
  const Json good = {{"quantity", "5"}, {"expiryDate", "03/2027"}};
  // Starts from a row that would import and lays the given cells over it, so the cell under test
  // is the only reason for a refusal.
  auto with = [&](Json cells) {
    Json out = good;
    for (auto it = cells.begin(); it != cells.end(); ++it) out[it.key()] = it.value();
    return out;
  };
  struct Case {
    Json row;
    std::string message;  // empty: importable
  };
  // 200 characters pass and 201 do not. "  Calpol 500\t" passes because the outer whitespace is
  // trimmed. Some literals are split because escapes run on: "\0" followed directly by 12 would be
  // read as the octal escape \012, and "\x9F" followed by 04 as one longer hex escape. The
  // explicit length of 4 keeps the zero byte from ending the string early. The bytes C2 9F are the
  // UTF-8 form of the control character U+009F.
  const std::vector<Case> cases = {
      {row(2, std::string(201, 'x'), good), "Row 2: product name is longer than 200 characters"},
      {row(3, std::string(10 * 1024 * 1024, 'A'), good),
       "Row 3: product name is longer than 200 characters"},
      {row(4, "Dolo\n650", good),
       "Row 4: product name contains a line break or other control character"},
      // Held to the product form's rule, which keeps a tab.
      {row(5, "Dolo\t650", good), ""},
      {row(6, "Crocin", with({{"manufacturerName", "GSK\r\nLtd"}})),
       "Row 6: manufacturer name contains a line break or other control character"},
      {row(7, "Crocin", with({{"manufacturerName", std::string(300, 'm')}})),
       "Row 7: manufacturer name is longer than 200 characters"},
      {row(8, std::string(200, 'y'), good), ""},
      {row(9, "  Calpol 500\t", good), ""},
      // The batch number and HSN code are stored as written: no control character but a tab.
      {row(10, "Dolo 650",
           with({{"batchNumber", std::string("B\0"
                                             "12",
                                             4)}})),
       "Row 10: batch number contains a line break or other control character"},
      {row(11, "Dolo 650", with({{"batchNumber", "B\n12"}})),
       "Row 11: batch number contains a line break or other control character"},
      {row(12, "Dolo 650", with({{"hsnCode", "3004\x7F"}})),
       "Row 12: HSN code contains a line break or other control character"},
      {row(13, "Dolo 650",
           with({{"hsnCode",
                  "30\xC2\x9F"
                  "04"}})),
       "Row 13: HSN code contains a line break or other control character"},
      {row(14, "Dolo 650", with({{"batchNumber", "B\t14"}, {"hsnCode", "3004"}})), ""},
      // Held to the length of the receipt's batch number and the product form's code too.
      {row(15, "Dolo 650", with({{"batchNumber", std::string(201, 'b')}})),
       "Row 15: batch number is longer than 200 characters"},
      {row(16, "Dolo 650", with({{"hsnCode", std::string(201, '3')}})),
       "Row 16: HSN code is longer than 200 characters"},
      // The line and paragraph separators are line breaks too.
      {row(17,
           "Dolo\xE2\x80\xA8"
           "650",
           good),
       "Row 17: product name contains a line break or other control character"},
      {row(18, "Dolo 650",
           with({{"batchNumber",
                  "B\xE2\x80\xA9"
                  "18"}})),
       "Row 18: batch number contains a line break or other control character"},
  };
  Json rows = Json::array();
  Json expected = Json::array();
  std::int64_t importable = 0;
  // Messages are collected in row order, the order in which the commands must report them. Of the
  // 17 cases 4 are importable and 13 refused, which stays under the limit of 20 messages, so the
  // whole list can be compared. Adding more than seven refused cases here would break that
  // comparison.
  for (const Case& c : cases) {
    rows.push_back(c.row);
    if (c.message.empty()) {
      ++importable;
    } else {
      expected.push_back(c.message);
    }
  }
  const auto rejected = static_cast<std::int64_t>(cases.size()) - importable;
  EXPECT_EQ(
      app.invoke("preview_opening_stock_csv", input(rows)),
      (Json{{"importableRows", importable}, {"rejectedRows", rejected}, {"errors", expected}}));
  // The import gets the very rows the preview saw and must skip the same ones with the same
  // messages, while still storing the good ones.
  Json r = app.invoke("import_opening_stock_csv", input(rows));
  EXPECT_EQ(r["importedRows"], importable);
  EXPECT_EQ(r["skippedRows"], rejected);
  EXPECT_EQ(r["errors"], expected);
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM purchase_items"), importable);
  // The longest stored name is the 200-character one from row 8, so it was kept whole and neither
  // longer name got in.
  EXPECT_EQ(count(app, "SELECT MAX(length(name)) FROM products"), 200);
  // The name is stored trimmed, without the leading spaces and the trailing tab of the cell.
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM products WHERE name = 'Calpol 500'"), 1);
  // A tab inside a batch number survives storage unchanged. The query builds it with char(9) so
  // that the comparison does not depend on an invisible character in the source.
  EXPECT_EQ(count(app,
                  "SELECT COUNT(*) FROM purchase_items WHERE batch_number = 'B' || char(9) || "
                  "'14'"),
            1);
  EXPECT_EQ(count(app,
                  "SELECT COUNT(*) FROM purchase_items WHERE instr(batch_number, char(0)) OR "
                  "instr(batch_number, char(10))"),
            0);
  // The file's name is stored with the import, held to a name's rule.
  const Json named = {{"input",
                       {{"sourceFileName", std::string("stock\0.csv", 10)},
                        {"rows", Json::array({row(2, "Crocin", good)})}}}};
  // A bad file name fails the whole command and not a single row. Batches from the import above
  // already exist at this point, so this answer also shows that the file name is checked before
  // the rule against a second import.
  EXPECT_EQ(app.invoke_error("import_opening_stock_csv", named),
            "File name contains a line break or other control character");
}

// Prices no pack ever had, and a sale price above the MRP (which a goods receipt refuses too),
// refuse their row with a sentence, in the preview and the import alike; nothing of such a row
// is stored. A row without an MRP, or with an MRP of 0, caps nothing.
TEST(OpeningStock, PricesBeyondAnyRealPriceAndSalePricesAboveTheMrpAreRefused) {
  TestApp app;
  const std::string beyond = "1000000000000.00";
  // The given cells are laid over a valid quantity and expiry, and may replace them. The last two
  // cases use this to set their own quantity.
  auto cells = [](Json prices) {
    Json out = {{"quantity", "10"}, {"expiryDate", "03/2027"}};
    for (auto it = prices.begin(); it != prices.end(); ++it) out[it.key()] = it.value();
    return out;
  };
  struct Case {
    Json prices;
    std::string message;  // empty: importable
  };
  // The bound is exclusive: 1e12 is refused and 999999999999.99 passes. With both prices at 1e12
  // the message names the MRP, so that is checked before the sale price. 33.751 against 33.75
  // shows that the comparison is not rounded to two decimals first. The case with the largest
  // prices sets the quantity to 1, since the default of 10 would push the line total past the
  // bound and fail the whole import.
  const std::vector<Case> cases = {
      {{{"mrp", "1e13"}}, "MRP must be smaller than " + beyond},
      {{{"purchasePrice", "1,000,000,000,000"}}, "purchase price must be smaller than " + beyond},
      {{{"salePrice", "1e12"}, {"mrp", "1e12"}}, "MRP must be smaller than " + beyond},
      {{{"salePrice", "40"}, {"mrp", "33.75"}}, "sale price cannot exceed MRP"},
      {{{"salePrice", "33.751"}, {"mrp", "33.75"}}, "sale price cannot exceed MRP"},
      // An MRP of 0 is no MRP: consumables carried so in an old sheet import at their price.
      {{{"salePrice", "50"}, {"mrp", "0"}}, ""},
      {{{"salePrice", "50"}, {"mrp", "0.00"}}, ""},
      {{{"salePrice", "50"}, {"mrp", ""}}, ""},
      {{{"salePrice", "0.01"}, {"mrp", "0"}}, ""},
      {{{"salePrice", "33.75"}, {"mrp", "33.75"}}, ""},
      {{{"salePrice", "30"}}, ""},
      {{{"purchasePrice", "999999999999.99"}, {"mrp", "999999999999.99"}, {"quantity", "1"}}, ""},
      {{{"quantity", "2000000000"}}, "quantity cannot be more than 1000000000"},
  };
  Json rows = Json::array();
  Json expected = Json::array();
  std::int64_t importable = 0;
  int number = 1;
  for (const Case& c : cases) {
    // Counting starts at 1 and steps up first, so the first case is row 2, as if below a header
    // line. The number also goes into the name, which gives each case a product of its own.
    ++number;
    rows.push_back(row(number, "Dolo " + std::to_string(number), cells(c.prices)));
    if (c.message.empty()) {
      ++importable;
    } else {
      expected.push_back("Row " + std::to_string(number) + ": " + c.message);
    }
  }
  const auto rejected = static_cast<std::int64_t>(cases.size()) - importable;
  EXPECT_EQ(
      app.invoke("preview_opening_stock_csv", input(rows)),
      (Json{{"importableRows", importable}, {"rejectedRows", rejected}, {"errors", expected}}));
  Json r = app.invoke("import_opening_stock_csv", input(rows));
  EXPECT_EQ(r["importedRows"], importable);
  EXPECT_EQ(r["errors"], expected);
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM purchase_items"), importable);
  // AND binds tighter than OR in SQL, so the last condition reads as a sale price above an MRP
  // that is more than zero. A null sale price makes that comparison null, and the row is not
  // counted.
  EXPECT_EQ(count(app,
                  "SELECT COUNT(*) FROM purchase_items WHERE mrp >= 1e12 OR "
                  "purchase_price >= 1e12 OR sale_price > mrp AND mrp > 0"),
            0);
  // The three rows are those with an MRP of "0", of "0.00" and blank, so a blank MRP is stored as
  // 0 as well.
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM purchase_items WHERE mrp = 0 AND sale_price = 50"), 3);
}

// A row whose stock is worth more than money reckons (a price near the bound times many units)
// refuses the import, naming the row; nothing is stored.
TEST(OpeningStock, StockWorthMoreThanMoneyReckonsRefusesTheImportNamingTheRow) {
  TestApp app;
  const Json rows = Json::array({
      row(2, "Fine", {{"quantity", "4"}, {"expiryDate", "2027-05-31"}}),
      row(3, "Gold Leaf",
          {{"quantity", "1000"}, {"expiryDate", "2027-05-31"}, {"purchasePrice", "999999999999"}}),
  });
  // Each cell is within its own bound, so the preview accepts both rows. The amount that does not
  // fit appears only when price and quantity are multiplied: 999999999999 times 1000 is close to
  // 1e15, far above the limit of 1e12.
  EXPECT_EQ(app.invoke("preview_opening_stock_csv", input(rows))["importableRows"], 2);
  EXPECT_EQ(app.invoke_error("import_opening_stock_csv", input(rows)),
            "Row 3: Amounts must be finite numbers smaller than 1000000000000.00");
  // Row 2 is good and comes first, yet nothing of it remains either. The import is all or nothing
  // once a row fails in this way.
  for (const char* table : {"purchases", "opening_stock_imports", "products", "purchase_items"}) {
    EXPECT_EQ(count(app, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
}

// Cells have to arrive as strings, even numeric ones: the integer 5 is refused where "5" would be
// read. Such errors concern the shape of the arguments, so they fail the whole command and never
// appear in the list of row messages.
TEST(OpeningStock, CellsOfTheWrongTypeAreRefusedByTheReader) {
  TestApp app;
  const std::string prefix = "invalid args `input` for command `preview_opening_stock_csv`: ";
  EXPECT_EQ(app.invoke_error("preview_opening_stock_csv",
                             input(Json::array({row(2, "A", {{"quantity", 5}})}))),
            prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(
      app.invoke_error("preview_opening_stock_csv",
                       input(Json::array({{{"sourceRowNumber", 2.5}, {"productName", "A"}}}))),
      prefix + "invalid type: floating point `2.5`, expected i64");
  EXPECT_EQ(
      app.invoke_error("preview_opening_stock_csv", input(Json::array({{{"sourceRowNumber", 2}}}))),
      prefix + "missing field `productName`");
  EXPECT_EQ(app.invoke_error("preview_opening_stock_csv", {{"input", {{"sourceFileName", "a"}}}}),
            prefix + "missing field `rows`");
  // With the input key itself absent the message has a different form, naming the command twice
  // and the missing key.
  EXPECT_EQ(app.invoke_error("import_opening_stock_csv", Json::object()),
            "invalid args `input` for command `import_opening_stock_csv`: command "
            "import_opening_stock_csv missing required key input");
}

// A small workbook: good rows for a product the reference list knows, one it does not, one the
// catalogue already has, and bad rows.
Json workbook() {
  // The row numbers start at 5 and belong to the sheet, so they differ from the line numbers the
  // batches get. Rows 6 and 7 share a name, which makes the second find the product created by the
  // first. Rows 8 and 10 are the bad ones, one for its quantity and one for its expiry. Prices are
  // given per pack and are divided on import.
  return Json::array({
      // Reference match by name and manufacturer: 15 per pack, GST 5, Paracetamol 650mg.
      row(5, "Dolo 650 Tablet",
          {{"manufacturerName", "micro labs ltd"},
           {"batchNumber", " DL101 "},
           {"expiryDate", "Mar-2027"},
           {"quantity", "1,500"},
           {"freeQuantity", "30"},
           {"purchasePrice", "30"},
           {"mrp", "33.75"}}),
      row(6, "Mystery Syrup",
          {{"expiryDate", "45382"},
           {"quantity", "24"},
           {"freeQuantity", "2"},
           {"unitsPerPack", "10"},
           {"purchasePrice", "100"},
           {"salePrice", "120"},
           {"gstPercent", "12"}}),
      row(7, "Mystery Syrup", {{"expiryDate", "2026-12-31"}, {"quantity", "5"}}),
      row(8, "Broken Row", {{"quantity", "ten"}, {"expiryDate", "2027-01-31"}}),
      row(9, "Existing Cream",
          {{"expiryDate", "31/12/2027"},
           {"quantity", "7"},
           {"hsnCode", "3004"},
           {"gstPercent", "18"},
           {"mrp", "50"}}),
      row(10, "Late Row", {{"quantity", "3"}, {"expiryDate", "someday"}}),
  });
}

TEST(OpeningStock, PreviewThenImportWritesExactlyWhatThePreviewCounted) {
  TestApp app;
  // An existing product with gaps the import may fill.
  app.invoke("save_product_catalog", {{"name", "Existing Cream"},
                                      {"gstPercent", 0},
                                      {"unitsPerPack", 1},
                                      {"minimumStock", 0},
                                      {"isNarcotic", false}});
  // The preview runs first and the import must then return the same counts and messages, which
  // holds only if the preview has stored nothing that changes the outcome.
  const Json preview = app.invoke("preview_opening_stock_csv", input(workbook()));
  EXPECT_EQ(preview, (Json{{"importableRows", 4},
                           {"rejectedRows", 2},
                           {"errors",
                            {"Row 8: quantity must be a whole number",
                             "Row 10: expiry date is not recognized"}}}));

  // Four rows yield two new products, because both Mystery Syrup rows share one. Existing Cream is
  // the one enriched, and Dolo 650 Tablet is the only name found in the reference list.
  const Json result = app.invoke("import_opening_stock_csv", input(workbook()));
  EXPECT_EQ(result, (Json{{"importedRows", 4},
                          {"skippedRows", 2},
                          {"productsCreated", 2},
                          {"productsEnriched", 1},
                          {"referenceMatches", 1},
                          {"errors",
                           {"Row 8: quantity must be a whole number",
                            "Row 10: expiry date is not recognized"}}}));
  EXPECT_EQ(result["importedRows"], preview["importableRows"]);
  EXPECT_EQ(result["skippedRows"], preview["rejectedRows"]);

  auto conn = app.pool().acquire();
  // The receipt: hidden opening stock, dated today, its total the sum of the line totals.
  auto receipt = conn->fetch_one(
      "SELECT p.id, p.grn_number, p.invoice_number, p.invoice_date, p.received_date, "
      "p.total_amount, p.is_opening_stock, p.supplier_id, i.id, i.source_file_name, "
      "i.imported_rows, i.skipped_rows FROM purchases p "
      "JOIN opening_stock_imports i ON i.id = p.opening_stock_import_id");
  // "OPENING-" is eight characters long, and what follows is the 14-digit time, year first and
  // seconds last. The invoice number carries the same stamp, so the two can be matched.
  const std::string stamp = receipt[1].as_text().substr(8);
  EXPECT_EQ(receipt[1].as_text().substr(0, 8), "OPENING-");
  EXPECT_EQ(stamp.size(), 14u);
  EXPECT_EQ(receipt[2].as_text(), "Opening balance " + stamp);
  // The number keeps the UTC time; the invoice date is that instant's day on the clinic's clock.
  std::tm utc{};
  // ASSERT, because utc is filled only if the stamp parses, and the date below is worked out from
  // it.
  ASSERT_NE(strptime(stamp.c_str(), "%Y%m%d%H%M%S", &utc), nullptr);
  // timegm reads the fields as UTC, where mktime would apply the machine's own zone. Near midnight
  // the UTC day and the local day can differ, so the expected date is derived from the full
  // instant and not cut from the first eight digits of the stamp.
  EXPECT_EQ(receipt[3].as_text(), kalvix::support::format_date(kalvix::support::local_day_of(
                                      std::chrono::system_clock::from_time_t(timegm(&utc)))));
  EXPECT_EQ(receipt[4].as_text(), receipt[3].as_text());
  EXPECT_EQ(receipt[6].as_int(), 1);
  // Opening stock has no supplier, so the column is null. Code that joins receipts to suppliers
  // has to allow for that.
  EXPECT_TRUE(receipt[7].is_null());
  EXPECT_EQ(receipt[9].as_text(), "stock.xlsx");
  EXPECT_EQ(receipt[10].as_int(), 4);
  EXPECT_EQ(receipt[11].as_int(), 2);
  // Kept for the batch lines below: a row without a batch number gets one made of this id and its
  // sheet row number.
  const std::string import_id = receipt[8].as_text();

  // Batches, line by line: prices per unit of the product's pack.
  auto batches = conn->fetch_all(
      "SELECT b.line_number, pr.name, b.batch_number, b.expiry_date, b.quantity, "
      "b.free_quantity, b.current_quantity, b.purchase_price, b.mrp, b.sale_price, "
      "b.gst_percent, b.line_total FROM purchase_items b JOIN products pr ON pr.id = "
      "b.product_id ORDER BY b.line_number");
  // ASSERT, because the lines below index the rows directly.
  ASSERT_EQ(batches.size(), 4u);
  // Joins a row's columns with bars so that one string shows the whole row in a failure. Null is
  // written out as "null", which keeps it apart from an empty text.
  auto line = [](const kalvix::db::Row& r) {
    std::string out;
    for (std::size_t i = 0; i < r.size(); ++i) {
      out += (i ? "|" : "") + (r[i].is_null() ? std::string("null") : r[i].as_text());
    }
    return out;
  };
  // The pack holds 15, so the purchase price is 30 / 15 = 2 and the MRP 33.75 / 15 = 2.25 per
  // unit. Current stock is 1500 + 30 = 1530. The line total of 3060 is 1530 times 2, so free units
  // are valued as well. The batch number has lost its outer spaces, and the missing sale price is
  // null and not 0.
  EXPECT_EQ(line(batches[0]), "1|Dolo 650 Tablet|DL101|2027-03-31|1500|30|1530|2|2.25|null|5|3060");
  EXPECT_EQ(line(batches[1]),
            "2|Mystery Syrup|OPEN-" + import_id + "-6|2024-03-31|24|2|26|10|0|12|12|260");
  // Without price cells the purchase price and MRP are 0 while the sale price is null. The GST is
  // 0 as well, although row 6 gave 12 for the same product, so a batch takes nothing over from an
  // earlier row.
  EXPECT_EQ(line(batches[2]),
            "3|Mystery Syrup|OPEN-" + import_id + "-7|2026-12-31|5|0|5|0|0|null|0|0");
  EXPECT_EQ(line(batches[3]),
            "4|Existing Cream|" + batches[3][2].as_text() + "|2027-12-31|7|0|7|0|50|null|18|0");
  // The other two lines had no purchase price and add nothing, so the receipt comes to 3320.
  EXPECT_DOUBLE_EQ(receipt[5].as_real(), 3060.0 + 260.0);

  // Products: the reference match filled the new one; the existing one got its gaps filled.
  auto dolo = conn->fetch_one(
      "SELECT manufacturer_name, units_per_pack, gst_percent, hsn_code, item_type, "
      "molecule_name, composition_strength, molecule_key, strength_key, "
      "reference_product_id IS NOT NULL FROM products WHERE name = 'Dolo 650 Tablet'");
  // The manufacturer stays as the sheet spelled it, in lower case, while pack size, GST, HSN code
  // and composition come from the reference entry.
  EXPECT_EQ(line(dolo),
            "micro labs ltd|15|5|3004|Analgesics Antipyretics|Paracetamol|650mg|"
            "paracetamol|650mg|1");
  auto cream = conn->fetch_one(
      "SELECT gst_percent, hsn_code, units_per_pack FROM products WHERE name = 'Existing Cream'");
  // The stored GST of 0 counts as a gap, so the sheet's 18 replaces it. The pack size stays at 1
  // because the row gave none.
  EXPECT_EQ(line(cream), "18|3004|1");

  // The stock the catalogue shows is the preview's rows, unit for unit.
  Json listed = app.invoke("list_products_catalog", {{"search", nullptr}});
  // Keyed by name, so the comparison does not depend on the catalogue's order. Mystery Syrup adds
  // up its two batches: 26 + 5 = 31.
  std::map<std::string, std::int64_t> stock;
  for (const auto& p : listed) stock[p["name"]] = p["currentStock"];
  EXPECT_EQ(stock, (std::map<std::string, std::int64_t>{
                       {"Dolo 650 Tablet", 1530}, {"Existing Cream", 7}, {"Mystery Syrup", 31}}));

  // Once any batch exists, a second import is refused and writes nothing.
  EXPECT_EQ(app.invoke_error("import_opening_stock_csv", input(workbook())),
            "Opening stock can only be imported before any inventory batches exist. This "
            "prevents a second import from duplicating stock.");
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM purchase_items"), 4);
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM opening_stock_imports"), 1);
}

TEST(OpeningStock, AnArchivedBatchStillClosesTheImport) {
  TestApp app;
  app.invoke("import_opening_stock_csv",
             input(Json::array({row(2, "A", {{"quantity", "1"}, {"expiryDate", "2027-01-01"}})})));
  auto conn = app.pool().acquire();
  // Archives the only batch straight in the database. The rule against a second import must count
  // archived rows too, or old stock could be entered twice.
  conn->execute("UPDATE purchase_items SET archived_at = '2026-01-01T00:00:00.000Z'");
  EXPECT_EQ(
      app.invoke_error(
          "import_opening_stock_csv",
          input(Json::array({row(2, "B", {{"quantity", "1"}, {"expiryDate", "2027-01-01"}})}))),
      "Opening stock can only be imported before any inventory batches exist. This "
      "prevents a second import from duplicating stock.");
  // An empty list gets its own message even though batches exist, so this check runs before the
  // one for earlier stock.
  EXPECT_EQ(app.invoke_error("import_opening_stock_csv", input(Json::array())),
            "The CSV contains no stock rows.");
}

TEST(OpeningStock, AnImportWithNoGoodRowLeavesNoTraceAndCanBeRepeated) {
  TestApp app;
  // One row lacks the quantity and the other only the expiry, so each is refused for a different
  // reason.
  const Json rows = Json::array({row(2, "A"), row(3, "B", {{"quantity", "2"}})});
  Json r = app.invoke("import_opening_stock_csv", input(rows));
  EXPECT_EQ(r,
            (Json{{"importedRows", 0},
                  {"skippedRows", 2},
                  {"productsCreated", 0},
                  {"productsEnriched", 0},
                  {"referenceMatches", 0},
                  {"errors", {"Row 2: quantity is required", "Row 3: expiry date is required"}}}));
  // Refused rows alone are not an error: the command replies normally, yet neither a receipt nor
  // an import record may stay behind.
  for (const char* table : {"purchases", "opening_stock_imports", "products", "purchase_items"}) {
    EXPECT_EQ(count(app, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // With no batch stored the import is still open, so a corrected sheet goes through. "01/27" is
  // read as the month January 2027.
  r = app.invoke("import_opening_stock_csv",
                 input(Json::array({row(2, "A", {{"quantity", "2"}, {"expiryDate", "01/27"}})})));
  EXPECT_EQ(r["importedRows"], 1);
}

TEST(OpeningStock, ARowThatFailsPartwayFailsTheWholeImportAndLeavesNothing) {
  TestApp app;
  {
    // A batch the database refuses after the row's product was created.
    auto conn = app.pool().acquire();
    // The trigger refuses one particular batch number from inside the database. That brings about
    // a failure the cell checks cannot foresee, at a point where earlier rows have already been
    // written.
    conn->exec_script(
        "CREATE TRIGGER test_refuse_batch BEFORE INSERT ON purchase_items "
        "WHEN new.batch_number = 'BAD' BEGIN SELECT RAISE(ABORT, 'batch refused'); END;");
  }
  const Json rows = Json::array({
      row(2, "Good One", {{"quantity", "4"}, {"expiryDate", "2027-05-31"}}),
      row(3, "Fresh Product",
          {{"quantity", "4"}, {"expiryDate", "2027-05-31"}, {"batchNumber", "BAD"}}),
      row(4, "Good Two", {{"quantity", "4"}, {"expiryDate", "2027-05-31"}}),
  });
  // The preview judges only the cells and finds nothing wrong with "BAD", so it counts all three
  // rows.
  EXPECT_EQ(app.invoke("preview_opening_stock_csv", input(rows))["importableRows"], 3);
  // The database's own message is passed on with the number of the row that caused it.
  EXPECT_EQ(app.invoke_error("import_opening_stock_csv", input(rows)), "Row 3: batch refused");
  for (const char* table : {"purchases", "opening_stock_imports", "products", "purchase_items"}) {
    EXPECT_EQ(count(app, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // The audit trail is undone together with the rest, so it does not report an import that never
  // took place.
  EXPECT_EQ(count(app, "SELECT COUNT(*) FROM audit_events"), 0);
}

TEST(OpeningStock, ProductMatchingAndReferenceLookup) {
  TestApp app;
  {
    auto conn = app.pool().acquire();
    // Two products with one name and no manufacturer, and a reference name under two makers.
    for (const char* id : {"twin-1", "twin-2"}) {
      // Both twins match the sheet's name equally well and nothing tells them apart. The import
      // must not pick one of them, so a new product is expected below.
      conn->execute("INSERT INTO products (id, name) VALUES (?1, 'Twin Tablet')", {id});
    }
    conn->execute(
        "INSERT INTO drug_reference_products (reference_id, product_name, manufacturer_name, "
        "units_per_pack) VALUES ('r1', 'Shared Name', 'Maker A', 10), "
        "('r2', 'shared name ', 'Maker B', 20)");
    // A product whose details are all filled: the import leaves it alone.
    conn->execute(
        "INSERT INTO products (id, name, manufacturer_name, gst_percent, units_per_pack, "
        "hsn_code, minimum_stock, reorder_quantity, drug_schedule, classification_name, "
        "molecule_name, composition_strength) VALUES ('full', 'Complete Gel', 'Acme', 12, 1, "
        "'3004', 5, 10, 'H', 'Gels', 'Diclofenac', '1%')");
  }
  // Row 5 differs from the second reference entry in case and outer spaces, in both name and
  // maker, and must still find it. Rows 6 and 7 name the same existing product, so each has to add
  // a batch to it without changing it.
  const Json rows = Json::array({
      row(2, "Twin Tablet", {{"quantity", "1"}, {"expiryDate", "2027-01-31"}}),
      row(3, "Shared Name", {{"quantity", "1"}, {"expiryDate", "2027-01-31"}}),
      row(4, "Shared Name",
          {{"manufacturerName", "Maker C"}, {"quantity", "1"}, {"expiryDate", "2027-01-31"}}),
      row(5, "SHARED NAME",
          {{"manufacturerName", " maker b"},
           {"quantity", "1"},
           {"expiryDate", "2027-01-31"},
           {"purchasePrice", "40"}}),
      row(6, "Complete Gel", {{"quantity", "2"}, {"expiryDate", "2027-01-31"}}),
      row(7, "Complete Gel", {{"quantity", "3"}, {"expiryDate", "2027-01-31"}}),
      row(8, "Morcontin 10mg Tablet CR",
          {{"quantity", "20"}, {"expiryDate", "2027-01-31"}, {"purchasePrice", "100"}}),
  });
  Json r = app.invoke("import_opening_stock_csv", input(rows));
  // Twin (ambiguous: a third product), Shared Name without maker (two groups: no match),
  // Shared Name by Maker C (no group), SHARED NAME by Maker B (one group), Morcontin (narcotic).
  EXPECT_EQ(r["importedRows"], 7);
  // The two matches are SHARED NAME by Maker B and Morcontin. A name alone is not enough when two
  // makers share it, and a maker the list does not know gives no match.
  EXPECT_EQ(r["referenceMatches"], 2);
  // Complete Gel was found, but it had no gap to fill, so using an existing product does not by
  // itself count as enriching it.
  EXPECT_EQ(r["productsEnriched"], 0);
  auto conn = app.pool().acquire();
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM products WHERE name = 'Twin Tablet'").as_int(), 3);
  // One each: without a maker (two groups, no match), by Maker C (no group), by Maker B.
  EXPECT_EQ(
      conn->scalar("SELECT COUNT(*) FROM products WHERE lower(name) = 'shared name'").as_int(), 3);
  auto maker_b = conn->fetch_one(
      "SELECT p.manufacturer_name, p.units_per_pack, p.reference_product_id, b.purchase_price "
      "FROM products p JOIN purchase_items b ON b.product_id = p.id WHERE p.name = 'SHARED NAME'");
  // The maker's name is trimmed but keeps the sheet's case, and is not replaced by the reference
  // spelling "Maker B".
  EXPECT_EQ(maker_b[0].as_text(), "maker b");
  EXPECT_EQ(maker_b[1].as_int(), 20);
  EXPECT_EQ(maker_b[2].as_text(), "r2");
  // The pack size of 20 comes from the reference entry and not from the row, and it already
  // applies to this batch: 40 / 20 = 2. The match therefore has to be made before the prices are
  // divided.
  EXPECT_DOUBLE_EQ(maker_b[3].as_real(), 2.0);
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM purchase_items b JOIN products p ON "
                         "p.id = b.product_id WHERE p.id = 'full'")
                .as_int(),
            2);
  auto morphine = conn->fetch_one(
      "SELECT p.is_narcotic, p.units_per_pack, p.drug_schedule, b.purchase_price FROM products p "
      "JOIN purchase_items b ON b.product_id = p.id WHERE p.name = 'Morcontin 10mg Tablet CR'");
  // The sheet has no cell for this flag, so it can come only from the matched reference entry. The
  // pack size of 10 has the same source and gives 100 / 10 = 10 per unit.
  EXPECT_EQ(morphine[0].as_int(), 1);
  EXPECT_EQ(morphine[1].as_int(), 10);
  EXPECT_DOUBLE_EQ(morphine[3].as_real(), 10.0);
}

}  // namespace
