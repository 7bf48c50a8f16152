// The legacy sales-history import: the previous system's bills as completed, paid bills, with
// products and zero-stock historical batches made where needed, and stock never touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "db/migrate.h"
#include "pharmacy_sales_fixture.h"

using kalvix::testing::Json;
using kalvix::testing::kUpi;
using kalvix::testing::PharmacyData;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;

namespace {

Json item(const std::string& name, Json qty, double amount, double gst, Json batch = nullptr,
          Json expiry = nullptr, Json hsn = nullptr) {
  return {{"productName", name}, {"batchNumber", batch}, {"expiryDate", expiry}, {"quantity", qty},
          {"amount", amount},    {"gstAmount", gst},     {"hsnCode", hsn}};
}

Json invoice(const std::string& number, double total, std::vector<Json> items, Json method = "Cash",
             const std::string& date = "2024-03-15") {
  return {{"invoiceNumber", number}, {"invoiceDate", date},  {"patientName", " Sunita "},
          {"phone", "  "},           {"mrn", "UH-1"},        {"doctorName", nullptr},
          {"paymentMethod", method}, {"totalAmount", total}, {"items", Json(items)}};
}

Json import(TestApp& app, std::vector<Json> invoices) {
  return app.invoke("import_legacy_sales_history", {{"input", {{"invoices", Json(invoices)}}}});
}

class LegacySales : public ::testing::Test {
 protected:
  TestApp app;
  PharmacyData data{app};

  std::vector<Json> file() {
    return {
        invoice("INV-1", 0,
                {item("Azee 500", 2, 112, 12, nullptr, nullptr, " 3004 "),
                 item("paracetamol 500", 1, 50, 0, "P9", "2027-01-31"), item("   ", 1, 10, 0),
                 item("Azee 500", 1, -5, 0)}),
        invoice("INV-1", 99, {item("Azee 500", 1, 10, 0)}),
        invoice("INV-2", -1, {item("Azee 500", 1, 10, 0)}),
        invoice("INV-3", 10, {item("Azee 500", -2, 10, 0)}),
        invoice("   ", 10, {item("Azee 500", 1, 10, 0)}),
        invoice("INV-4", 10, {}),
        invoice(" INV-5 ", 100, {item("Shelcal", 1, 100, 150)}, nullptr),
    };
  }
};

TEST_F(LegacySales, ImportsCompleteBillsWithoutTouchingStock) {
  const std::string para = data.product("Paracetamol 500");
  const std::string stocked = data.batch({para, "P1", "2027-01-31", 25});

  Json r = import(app, file());
  EXPECT_EQ(
      r, (Json{{"importedInvoices", 2},
               {"skippedInvoices", 5},
               {"importedItems", 3},
               {"productsCreated", 2},
               {"historicalBatchesCreated", 3},
               {"errors",
                {"Invoice INV-2: invalid total.",
                 "Invoice INV-3: line 1 has the quantity -2, which is not a whole number of units "
                 "above 0."}}}));
  EXPECT_EQ(data.stock(stocked), 25);
  EXPECT_EQ(data.scalar("SELECT SUM(current_quantity) FROM purchase_items").as_int(), 25);

  // The bill: gross 150 less nothing, tax 12, net and paid 162 from the lines (total 0).
  Json list = app.invoke("list_sales", {{"startDate", "2024-03-15"},
                                        {"endDate", "2024-03-15"},
                                        {"status", "all"},
                                        {"search", "inv-1"}});
  ASSERT_EQ(list.size(), 1u);
  const std::string sale_id = list[0]["saleId"];
  EXPECT_EQ(list[0]["billNumber"], "INV-1");
  EXPECT_EQ(list[0]["billDate"], "2024-03-15");
  EXPECT_EQ(list[0]["patientName"], "Sunita");
  EXPECT_EQ(list[0]["grossAmount"], 150.0);
  EXPECT_EQ(list[0]["taxAmount"], 12.0);
  EXPECT_EQ(list[0]["netAmount"], 162.0);
  EXPECT_EQ(list[0]["amountPaid"], 162.0);
  EXPECT_EQ(list[0]["paymentStatus"], "paid");
  EXPECT_EQ(data.scalar("SELECT created_by FROM sales WHERE id = ?1", {sale_id}).as_text(),
            "Legacy sales import");
  EXPECT_TRUE(data.scalar("SELECT phone_snapshot FROM sales WHERE id = ?1", {sale_id}).is_null());

  Json d = app.invoke("get_sale_detail", {{"saleId", sale_id}});
  EXPECT_EQ(d["payments"].size(), 1u);
  EXPECT_EQ(d["payments"][0]["paymentMode"], "Cash");
  EXPECT_EQ(d["payments"][0]["amount"], 162.0);
  Json azee;
  for (const auto& line : d["items"]) {
    if (line["productName"] == "Azee 500") azee = line;
  }
  EXPECT_EQ(azee["unitPrice"], 50.0);
  EXPECT_EQ(azee["taxAmount"], 12.0);
  EXPECT_EQ(azee["lineTotal"], 112.0);
  EXPECT_EQ(azee["expiryDate"], "2099-12-31");
  EXPECT_EQ(azee["batchNumber"].get<std::string>().substr(0, 5), "HIST-");
  EXPECT_EQ(azee["batchNumber"].get<std::string>().size(), 13u);
  EXPECT_EQ(data.scalar("SELECT hsn_code FROM products WHERE name = 'Azee 500'").as_text(), "3004");
  // The existing product was found ignoring letter case; its unknown batch became historical.
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM products WHERE name LIKE 'paracetamol 500'").as_int(),
            1);
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM purchase_items WHERE batch_number = 'P9' "
                        "AND current_quantity = 0 AND product_id = ?1",
                        {para})
                .as_int(),
            1);

  // GST above the amount is taken as the whole amount; no method, no payment row.
  Json five = app.invoke("list_sales", {{"search", "INV-5"}});
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0]["billNumber"], "INV-5");
  Json five_detail = app.invoke("get_sale_detail", {{"saleId", five[0]["saleId"]}});
  EXPECT_EQ(five_detail["items"][0]["unitPrice"], 0.0);
  EXPECT_EQ(five_detail["items"][0]["taxAmount"], 100.0);
  EXPECT_TRUE(five_detail["payments"].empty());
  EXPECT_EQ(five[0]["amountPaid"], 100.0);

  // One placeholder receipt holds the historical batches.
  Json grns = app.pool().with([](kalvix::db::Connection& c) {
    Json out = Json::array();
    for (const auto& row : c.fetch_all("SELECT grn_number, invoice_number, total_amount, notes "
                                       "FROM purchases WHERE grn_number LIKE 'HIST-SALES-%'")) {
      out.push_back({row[0].as_text(), row[1].as_text(), row[2].as_real(), row[3].as_text()});
    }
    return out;
  });
  ASSERT_EQ(grns.size(), 1u);
  EXPECT_EQ(grns[0][0].get<std::string>().size(), std::string("HIST-SALES-").size() + 8);
  EXPECT_EQ(grns[0][1], "Legacy sales history");
  EXPECT_EQ(grns[0][2], 0.0);
  EXPECT_EQ(grns[0][3], "Created automatically for returnable legacy sale lines");

  // The same file again: everything is skipped; only the fixable refusals are listed.
  Json again = import(app, file());
  EXPECT_EQ(again["importedInvoices"], 0);
  EXPECT_EQ(again["skippedInvoices"], 7);
  EXPECT_EQ(again["errors"],
            (Json{"Invoice INV-2: invalid total.",
                  "Invoice INV-3: line 1 has the quantity -2, which is not a whole number of "
                  "units above 0."}));
}

TEST_F(LegacySales, AReturnRestocksTheHistoricalBatchAndAVoidCreatesNoStock) {
  import(app, file());
  Json sale = app.invoke("list_sales", {{"search", "INV-1"}})[0];
  Json d = app.invoke("get_sale_detail", {{"saleId", sale["saleId"]}});
  Json azee;
  for (const auto& line : d["items"]) {
    if (line["productName"] == "Azee 500") azee = line;
  }
  const auto batch_stock = [&] {
    return data
        .scalar(
            "SELECT current_quantity FROM purchase_items WHERE id = "
            "(SELECT purchase_item_id FROM sale_items WHERE id = ?1)",
            {azee["saleItemId"].get<std::string>()})
        .as_int();
  };
  // A customer brings one back: the historical batch now holds it.
  app.invoke(
      "save_sale_return",
      data.return_args(sale["saleId"], {PharmacyData::return_line(azee["saleItemId"], 1, 50)}));
  EXPECT_EQ(batch_stock(), 1);
  // Voiding the old bill puts back nothing the import never took.
  app.invoke("void_sale", {{"saleId", sale["saleId"]}, {"voidReason", "Duplicate of paper bill"}});
  EXPECT_EQ(batch_stock(), 1);
  EXPECT_EQ(data.scalar("SELECT SUM(current_quantity) FROM purchase_items").as_int(), 1);
}

TEST_F(LegacySales, ASecondImportSoonAfterTheFirstGetsItsOwnPlaceholder) {
  import(app, {invoice("A-1", 10, {item("Old Drug", 1, 10, 0)})});
  // Ids made within the same minute share their first eight characters; a placeholder of the
  // current and the next stretch is already on record.
  const std::string prefix = kalvix::support::new_id().substr(0, 8);
  char next[9];
  std::snprintf(next, sizeof next, "%08lx", std::stoul(prefix, nullptr, 16) + 1);
  for (const std::string& p : {prefix, std::string(next)}) {
    data.exec(
        "INSERT OR IGNORE INTO purchases (id, grn_number, invoice_number, invoice_date) "
        "VALUES (?1, ?2, 'x', '2024-01-01')",
        {"taken-" + p, "HIST-SALES-" + p});
  }
  Json r = import(app, {invoice("B-1", 10, {item("Another Drug", 1, 10, 0)})});
  EXPECT_EQ(r["importedInvoices"], 1);
  EXPECT_EQ(r["historicalBatchesCreated"], 1);
  EXPECT_EQ(
      data.scalar("SELECT COUNT(*) FROM purchases WHERE grn_number LIKE 'HIST-SALES-%-2'").as_int(),
      1);
}

// Each invoice date as files write it: stored as YYYY-MM-DD (day first unless the installation
// reads dates month first), or the invoice refused with its reason. Every bill stored is found
// by the sales list for its day.
TEST_F(LegacySales, InvoiceDatesAreStoredAsCalendarDatesOrRefused) {
  struct Case {
    std::string written;
    Json format;           // the installation's date format, null when not sent
    std::string expected;  // the stored date, or "! " and the refusal
  };
  const std::vector<Case> cases = {
      {"16/03/2024", nullptr, "2024-03-16"},
      {"16-03-2024", nullptr, "2024-03-16"},
      {"16.03.2024", "day_month_year", "2024-03-16"},
      {"03/04/2024", "day_month_year", "2024-04-03"},
      {"03/04/2024", "month_day_year", "2024-03-04"},
      {"03/16/2024", "month_day_year", "2024-03-16"},
      {"03/04/2024", "year_month_day", "2024-04-03"},
      {"16/03/24", nullptr, "2024-03-16"},
      {"16-03-24", nullptr, "2024-03-16"},
      {"1/3/99", nullptr, "1999-03-01"},
      {"16 Mar 2024", nullptr, "2024-03-16"},
      {"16-Mar-2024", "month_day_year", "2024-03-16"},
      {"16 march 2024", nullptr, "2024-03-16"},
      {"March 16, 2024", nullptr, "2024-03-16"},
      {"2024-03-16", "month_day_year", "2024-03-16"},
      {"2024/03/16", nullptr, "2024-03-16"},
      {"2024-03-16T10:30:00", nullptr, "2024-03-16"},
      {"16/03/2024 10:30 AM", nullptr, "2024-03-16"},
      {"45367", nullptr, "2024-03-16"},
      {"45367.75", nullptr, "2024-03-16"},
      {" '16/03/2024' ", nullptr, "2024-03-16"},
      {"31/02/2024", nullptr, "! the invoice date \"31/02/2024\" cannot be read as a date"},
      {"16/03/2024", "month_day_year",
       "! the invoice date \"16/03/2024\" cannot be read as a date"},
      {"Holi 2024", nullptr, "! the invoice date \"Holi 2024\" cannot be read as a date"},
      {"12345", nullptr, "! the invoice date \"12345\" cannot be read as a date"},
      {"16/3/024", nullptr, "! the invoice date \"16/3/024\" cannot be read as a date"},
      {"   ", nullptr, "! no invoice date"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string number = "D-" + std::to_string(++n);
    Json args = {
        {"invoices", {invoice(number, 10, {item("Old Drug", 1, 10, 0)}, "Cash", c.written)}}};
    if (!c.format.is_null()) args["dateFormat"] = c.format;
    Json r = app.invoke("import_legacy_sales_history", {{"input", args}});
    EXPECT_EQ(r["importedInvoices"].get<int>() + r["skippedInvoices"].get<int>(), 1) << c.written;
    if (c.expected.rfind("! ", 0) == 0) {
      EXPECT_EQ(r["skippedInvoices"], 1) << c.written;
      EXPECT_EQ(r["errors"], Json({"Invoice " + number + ": " + c.expected.substr(2) + "."}))
          << c.written;
      continue;
    }
    EXPECT_EQ(r["importedInvoices"], 1) << c.written;
    Json found = app.invoke("list_sales", {{"startDate", c.expected},
                                           {"endDate", c.expected},
                                           {"status", "all"},
                                           {"search", number}});
    ASSERT_EQ(found.size(), 1u) << c.written;
    EXPECT_EQ(found[0]["billDate"], c.expected) << c.written;
  }
  // The placeholder receipt of the historical batches carries a real date too.
  EXPECT_EQ(data.scalar("SELECT invoice_date FROM purchases WHERE grn_number LIKE 'HIST-SALES-%'")
                .as_text(),
            "2024-03-16");
}

// Names that do not fit a screen refuse their invoice, before any product is made for it; the
// counts add up to the invoices sent.
TEST_F(LegacySales, NamesThatCannotBeShownRefuseTheirInvoice) {
  auto with = [](Json inv, const char* key, const std::string& value) {
    inv[key] = value;
    return inv;
  };
  const std::string huge(10 * 1024 * 1024, 'Z');
  std::vector<Json> file = {
      with(invoice("N-1", 10, {item("Old Drug", 1, 10, 0)}), "patientName", std::string(201, 'p')),
      with(invoice("N-2", 10, {item("Old Drug", 1, 10, 0)}), "doctorName", "Dr.\nRao"),
      invoice("N-3", 10, {item("Fine Drug", 1, 10, 0), item(huge, 1, 10, 0)}),
      invoice("N-4", 10, {item("Tab\tDrug", 1, 10, 0)}),
      with(invoice("N-5", 10, {item(std::string(200, 'q'), 1, 10, 0)}), "patientName", " Meena\t"),
      invoice(huge, -1, {item("Old Drug", 1, 10, 0)}),
      invoice("N-7", 10, {item("Old Drug", 1, 10, 0)}),
      invoice("N-8", 10, {item("Next\xC2\x85Line", 1, 10, 0)}),
      invoice(std::string(201, 'n'), 10, {item("Old Drug", 1, 10, 0)}),
      with(invoice("N-10", 10, {item("Old Drug", 1, 10, 0)}), "patientName",
           "Meena\xE2\x80\xA8"
           "Iyer"),
  };
  Json r = import(app, file);
  // Every text is held to the rule of the forms: a tab inside a name is kept (N-4), as the
  // product form keeps it; a next-line character or a line separator is not, nor a bill number
  // past a name's length.
  EXPECT_EQ(r["importedInvoices"], 3);
  EXPECT_EQ(r["skippedInvoices"], 7);
  const std::string clipped = std::string(80, 'Z') + "…";
  EXPECT_EQ(
      r["errors"],
      (Json{"Invoice N-1: patient name is longer than 200 characters.",
            "Invoice N-2: doctor name contains a line break or other control character.",
            "Invoice N-3: product name is longer than 200 characters.",
            "Invoice " + clipped + ": invalid total.",
            "Invoice N-8: product name contains a line break or other control character.",
            "Invoice " + std::string(80, 'n') + "…: invoice number is longer than 200 characters.",
            "Invoice N-10: patient name contains a line break or other control character."}));
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM products WHERE name = 'Fine Drug'").as_int(), 0);
  EXPECT_EQ(
      data.scalar("SELECT patient_name_snapshot FROM sales WHERE bill_number = 'N-5'").as_text(),
      "Meena");
}

// The other texts a bill is stored with (its number, phone, MRN and payment method; a line's
// batch number, expiry and HSN code) hold no control character but a tab: such an invoice is
// refused with the reason and nothing of it is stored.
TEST_F(LegacySales, TextsHoldingAControlCharacterRefuseTheirInvoice) {
  auto with = [](Json inv, const char* key, const std::string& value) {
    inv[key] = value;
    return inv;
  };
  const std::string nul(1, '\0');
  std::vector<Json> file = {
      invoice("C-1" + nul + "X", 10, {item("Old Drug", 1, 10, 0)}),
      with(invoice("C-2", 10, {item("Old Drug", 1, 10, 0)}), "phone", "98400" + nul + "12345"),
      with(invoice("C-3", 10, {item("Old Drug", 1, 10, 0)}), "mrn", "UH\n7"),
      with(invoice("C-4", 10, {item("Old Drug", 1, 10, 0)}), "paymentMethod", "Cash\x7F"),
      invoice("C-5", 10, {item("Old Drug", 1, 10, 0, "B" + nul + "1")}),
      invoice("C-6", 10, {item("Old Drug", 1, 10, 0, nullptr, "2027-01" + nul)}),
      invoice("C-7", 10,
              {item("Old Drug", 1, 10, 0, nullptr, nullptr,
                    "30\xC2\x85"
                    "04")}),
      with(invoice("C-8", 10, {item("Old Drug", 1, 10, 0, "B\t8", nullptr, "3004")}), "mrn",
           "UH\t8"),
  };
  Json r = import(app, file);
  EXPECT_EQ(r["importedInvoices"], 1);
  EXPECT_EQ(r["skippedInvoices"], 7);
  EXPECT_EQ(r["errors"],
            (Json{"Invoice C-1" + nul +
                      "X: invoice number contains a line break or other control character.",
                  "Invoice C-2: phone contains a line break or other control character.",
                  "Invoice C-3: MRN contains a line break or other control character.",
                  "Invoice C-4: payment method contains a line break or other control character.",
                  "Invoice C-5: batch number contains a line break or other control character.",
                  "Invoice C-6: expiry date contains a line break or other control character.",
                  "Invoice C-7: HSN code contains a line break or other control character."}));
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), 1);
  EXPECT_EQ(data.scalar("SELECT mrn_snapshot FROM sales").as_text(), "UH\t8");
  EXPECT_EQ(data.scalar("SELECT batch_number FROM sale_items").as_text(), "B\t8");
}

TEST_F(LegacySales, Refusals) {
  EXPECT_EQ(
      app.invoke_error("import_legacy_sales_history", {{"input", {{"invoices", Json::array()}}}}),
      "No invoices were found in the import file.");
  Json missing = invoice("X", 1, {item("A", 1, 1, 0)});
  missing.erase("totalAmount");
  EXPECT_EQ(app.invoke_error("import_legacy_sales_history", {{"input", {{"invoices", {missing}}}}}),
            "invalid args `input` for command `import_legacy_sales_history`: missing field "
            "`totalAmount`");
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), 0);
}

// A line whose quantity is not a whole number of units, or a phone a spreadsheet has turned
// into a number, refuses its invoice with the reason, before anything of it is written; the
// rest of the file imports and the counts add up to the invoices sent.
TEST_F(LegacySales, UnreadableLinesAndPhonesRefuseOnlyTheirInvoice) {
  struct Case {
    Json invoice;
    std::string refusal;  // empty: imported
  };
  auto with_phone = [](Json inv, const std::string& phone) {
    inv["phone"] = phone;
    return inv;
  };
  Json no_quantity = item("Q4 Drug", 1, 10, 0);
  no_quantity.erase("quantity");
  const std::string whole = ", which is not a whole number of units above 0";
  const std::vector<Case> cases = {
      {invoice("Q-1", 10, {item("Q1 Drug", 1.5, 10, 0)}), "line 1 has the quantity 1.5" + whole},
      {invoice("Q-2", 10, {item("Q2 Drug", 0, 10, 0)}), "line 1 has the quantity 0" + whole},
      {invoice("Q-3", 10, {item("Fine Drug", 1, 10, 0), item("Q3 Drug", "two", 10, 0)}),
       "line 2 has the quantity \"two\"" + whole},
      {invoice("Q-4", 10, {no_quantity}), "line 1 has no quantity"},
      {invoice("Q-5", 10, {item("Q5 Drug", -1, 10, 0)}), "line 1 has the quantity -1" + whole},
      {invoice("Q-6", 20, {item("Whole Drug", 2.0, 20, 0)}), ""},
      {invoice("Q-7", 30, {item("Whole Drug", 3, 30, 0), item(" ", "x", 5, 0)}), ""},
      {with_phone(invoice("Q-8", 10, {item("P8 Drug", 1, 10, 0)}), " 9.84001E+09"),
       "phone 9.84001E+09 was saved in scientific notation; save the phone column as text and "
       "import again"},
      {with_phone(invoice("Q-9", 10, {item("P9 Drug", 1, 10, 0)}), "9840012345.0"),
       "phone 9840012345.0 was saved as a number with a decimal point; save the phone column "
       "as text and import again"},
      {with_phone(invoice("Q-10", 10, {item("Whole Drug", 1, 10, 0)}), "+91 98400 12345"), ""},
  };
  std::vector<Json> file;
  Json errors = Json::array();
  int imported = 0;
  for (const Case& c : cases) {
    file.push_back(c.invoice);
    if (c.refusal.empty()) {
      ++imported;
    } else {
      errors.push_back("Invoice " + c.invoice["invoiceNumber"].get<std::string>() + ": " +
                       c.refusal + ".");
    }
  }
  Json r = import(app, file);
  EXPECT_EQ(r["errors"], errors);
  EXPECT_EQ(r["importedInvoices"], imported);
  EXPECT_EQ(r["skippedInvoices"], static_cast<int>(cases.size()) - imported);
  EXPECT_EQ(r["importedItems"], imported);
  // Nothing of a refused invoice was written: no bill, no product made for its lines.
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), imported);
  EXPECT_EQ(data.scalar("SELECT group_concat(name, ',') FROM products ORDER BY name").as_text(),
            "Whole Drug");
  EXPECT_EQ(data.scalar("SELECT quantity FROM sale_items WHERE sale_id = "
                        "(SELECT id FROM sales WHERE bill_number = 'Q-6')")
                .as_int(),
            2);
  EXPECT_EQ(data.scalar("SELECT phone_snapshot FROM sales WHERE bill_number = 'Q-10'").as_text(),
            "+91 98400 12345");
}

// A bill's money is reckoned in whole millionths: a line's total is its amount, and its unit
// price is the amount less GST shared over the units, with no binary remainder.
TEST_F(LegacySales, LineMoneyIsExact) {
  Json r =
      import(app, {invoice("M-1", 0,
                           {item("Exact Drug", 3, 99.99, 10.71), item("Other Drug", 1, 1.1, 0.2),
                            item("Third Drug", 10, 0.3, 0.1)})});
  ASSERT_EQ(r["importedInvoices"], 1);
  Json sale = app.invoke("list_sales", {{"search", "M-1"}})[0];
  EXPECT_EQ(sale["grossAmount"], 90.38);
  EXPECT_EQ(sale["netAmount"], 101.39);
  Json d = app.invoke("get_sale_detail", {{"saleId", sale["saleId"]}});
  std::map<std::string, Json> lines;
  for (const auto& line : d["items"]) lines[line["productName"]] = line;
  EXPECT_EQ(lines["Exact Drug"]["lineTotal"], 99.99);
  EXPECT_EQ(lines["Exact Drug"]["unitPrice"], 29.76);
  EXPECT_EQ(lines["Other Drug"]["unitPrice"], 0.9);
  EXPECT_EQ(lines["Other Drug"]["lineTotal"], 1.1);
  EXPECT_EQ(lines["Third Drug"]["unitPrice"], 0.02);
  EXPECT_EQ(lines["Third Drug"]["taxAmount"], 0.1);
  EXPECT_EQ(d["payments"][0]["amount"], 101.39);
}

// Bills of years ago brought in today are money of their own day: the day's collections (the
// drawer), Financials for today and this month and the dashboard's revenue hold only what the
// counter took today; the old day holds the imported bills and their payments.
TEST_F(LegacySales, ImportedBillsAreMoneyOfTheirOwnDayNeverOfToday) {
  const kalvix::testing::IndiaTime india;
  const std::string p = data.product("Dolo 650", 0);
  const std::string batch = data.batch({p, "D1", "2027-06-30", 20, 100, 152, 152.0});
  // The counter today: 608.00, 456.00 in cash and 152.00 by UPI.
  data.sell({PharmacyData::line(batch, 3, 152, 0)}, {PharmacyData::payment(456)});
  data.sell({PharmacyData::line(batch, 1, 152, 0)}, {PharmacyData::payment(152, kUpi)});
  Json r =
      import(app, {invoice("OLD-1", 228.9, {item("Azee 500", 1, 228.9, 0)}, "Cash", "16/03/2024"),
                   invoice("OLD-2", 112, {item("Azee 500", 1, 112, 12)}, "UPI", "16/03/2024"),
                   invoice("OLD-3", 50, {item("Azee 500", 1, 50, 0)}, nullptr, "2024-03-20")});
  ASSERT_EQ(r["importedInvoices"], 3);
  EXPECT_EQ(data.scalar("SELECT group_concat(created_at, ' ') FROM sale_payments WHERE sale_id IN "
                        "(SELECT id FROM sales WHERE is_legacy_import = 1)")
                .as_text(),
            // The start of 16 March in India.
            "2024-03-15T18:30:00.000Z 2024-03-15T18:30:00.000Z");

  auto named = [&](const char* period) {
    Json range = app.invoke("resolve_report_period_range", {{"period", period}});
    return Json{{"startDate", range["dateFrom"]}, {"endDate", range["dateTo"]}};
  };
  const Json counter = Json::array(
      {{{"paymentMode", "Cash"}, {"amount", 456.0}}, {{"paymentMode", "UPI"}, {"amount", 152.0}}});
  const Json old_day = Json::array(
      {{{"paymentMode", "Cash"}, {"amount", 228.9}}, {{"paymentMode", "UPI"}, {"amount", 112.0}}});
  struct Case {
    const char* period;
    Json dates;
    double sales;
    Json collections;
    double collected;
  };
  const std::vector<Case> cases = {
      {"today", named("today"), 608.0, counter, 608.0},
      {"this month", named("this_month"), 608.0, counter, 608.0},
      {"16 March 2024",
       {{"startDate", "2024-03-16"}, {"endDate", "2024-03-16"}},
       340.9,
       old_day,
       340.9},
      {"March 2024",
       {{"startDate", "2024-03-01"}, {"endDate", "2024-03-31"}},
       390.9,
       old_day,
       340.9},
  };
  for (const Case& c : cases) {
    Json f = app.invoke("get_pharmacy_financials_report", c.dates);
    EXPECT_EQ(f["totalSales"], c.sales) << c.period;
    EXPECT_EQ(f["collectionsByMode"], c.collections) << c.period;
    EXPECT_EQ(f["totalCollections"], c.collected) << c.period;
  }
  // The dashboard: today's bills and its revenue (the day's sales less its refunds).
  const Json today = named("today");
  Json bills = app.invoke("list_sales", {{"startDate", today["startDate"]},
                                         {"endDate", today["endDate"]},
                                         {"status", nullptr},
                                         {"search", nullptr}});
  EXPECT_EQ(bills.size(), 2u);
  Json day = app.invoke("get_pharmacy_financials_report", today);
  EXPECT_EQ(day["totalSales"].get<double>() - day["totalRefunds"].get<double>(), 608.0);
}

// A file imported before the payments carried their bill's day: the upgrade moves the payments
// of its imported bills (voided ones too) to the bill's date, and touches no counter payment.
TEST(LegacySalesUpgrade, PaymentsImportedEarlierMoveToTheirBillsDay) {
  const kalvix::testing::IndiaTime india;
  TempDir dir;
  const std::filesystem::path path = dir.path() / "older.db";
  {
    kalvix::db::Connection conn(path, {});
    std::vector<kalvix::db::Migration> before;
    for (const auto& m : kalvix::db::embedded_migrations()) {
      if (m.version < 20261217090000LL) before.push_back(m);
    }
    kalvix::db::run_migrations(conn, before);
    conn.execute(
        "INSERT INTO sales (id, bill_number, bill_date, net_amount, amount_paid, payment_status, "
        "bill_status, created_by, is_legacy_import) VALUES "
        "('old', 'OLD-1', '2024-03-16', 228.9, 228.9, 'paid', 'completed', "
        "'Legacy sales import', 1), "
        "('old-void', 'OLD-2', '2024-03-17', 50, 50, 'refunded', 'cancelled', "
        "'Legacy sales import', 1), "
        "('counter', 'PRM/2026/12/0001', '2026-12-10T06:00:00.000Z', 608, 608, 'paid', "
        "'completed', 'pharmacy', 0)");
    conn.execute(
        "INSERT INTO sale_payments (id, sale_id, payment_mode, amount, is_void, created_at) VALUES "
        "('p-old', 'old', 'Cash', 228.9, 0, '2026-12-10T05:00:00.000Z'), "
        "('p-void', 'old-void', 'Cash', 50, 1, '2026-12-10T05:00:00.000Z'), "
        "('p-counter', 'counter', 'Cash', 608, 0, '2026-12-10T06:00:00.000Z')");
  }
  TestApp::Options opts;
  opts.db_path = path;
  TestApp app(opts);
  PharmacyData data{app};
  EXPECT_EQ(data.scalar("SELECT group_concat(id || ' ' || created_at, ', ') FROM "
                        "(SELECT id, created_at FROM sale_payments ORDER BY id)")
                .as_text(),
            "p-counter 2026-12-10T06:00:00.000Z, p-old 2024-03-15T18:30:00.000Z, "
            "p-void 2024-03-16T18:30:00.000Z");
  Json day = app.invoke("get_pharmacy_financials_report",
                        {{"startDate", "2026-12-10"}, {"endDate", "2026-12-10"}});
  EXPECT_EQ(day["collectionsByMode"],
            (Json::array({{{"paymentMode", "Cash"}, {"amount", 608.0}}})));
  Json old = app.invoke("get_pharmacy_financials_report",
                        {{"startDate", "2024-03-16"}, {"endDate", "2024-03-16"}});
  EXPECT_EQ(old["collectionsByMode"],
            (Json::array({{{"paymentMode", "Cash"}, {"amount", 228.9}}})));
}

// Numbers no real bill holds refuse their invoice with a sentence, nothing of it written; an
// amount with a fraction of a paisa (a spreadsheet's 10.004999) is kept in whole paise, as its
// paper bill printed it.
TEST_F(LegacySales, ImpossibleNumbersRefuseTheirInvoiceAndFractionsOfAPaisaRound) {
  struct Case {
    Json invoice;
    std::string refusal;  // empty: imported
  };
  const std::string beyond = "1000000000000.00";
  const std::vector<Case> cases = {
      {invoice("X-1", 10, {item("X1 Drug", 1000000001, 10, 0)}),
       "line 1 has the quantity 1000000001, more than 1000000000 units"},
      {invoice("X-2", 10,
               {item("Fine Drug", 1, 10, 0),
                item("X2 Drug", std::int64_t{9'200'000'000'000'000'000}, 10, 0)}),
       "line 2 has the quantity 9200000000000000000, more than 1000000000 units"},
      {invoice("X-3", 0, {item("X3 Drug", 1, 1e12, 0)}),
       "line 1 has an amount of " + beyond + " or more"},
      {invoice("X-4", 0, {item("X4 Drug", 1, 6e11, 0), item("X4 Drug", 1, 4e11, 0)}),
       "its lines add up to " + beyond + " or more"},
      {invoice("X-5", 1e13, {item("X5 Drug", 1, 10, 0)}), "invalid total"},
      {invoice("X-6", 0, {item("Whole Drug", 1000000000, 999999999999.99, 0)}), ""},
      {invoice("X-7", 100.005,
               {item("Whole Drug", 3, 112.004999, 12.0049), item("Whole Drug", 1, 0.333, 0)}),
       ""},
  };
  std::vector<Json> file;
  Json errors = Json::array();
  for (const Case& c : cases) {
    file.push_back(c.invoice);
    if (!c.refusal.empty()) {
      errors.push_back("Invoice " + c.invoice["invoiceNumber"].get<std::string>() + ": " +
                       c.refusal + ".");
    }
  }
  Json r = import(app, file);
  EXPECT_EQ(r["errors"], errors);
  EXPECT_EQ(r["importedInvoices"], 2);
  EXPECT_EQ(r["skippedInvoices"], 5);
  // Nothing of a refused invoice: no bill, no product made for its lines.
  EXPECT_EQ(data.scalar("SELECT group_concat(bill_number, ',') FROM "
                        "(SELECT bill_number FROM sales ORDER BY bill_number)")
                .as_text(),
            "X-6,X-7");
  EXPECT_EQ(data.scalar("SELECT group_concat(name, ',') FROM products").as_text(), "Whole Drug");

  Json seven = app.invoke("list_sales", {{"search", "X-7"}})[0];
  EXPECT_EQ(seven["netAmount"], 100.01);
  EXPECT_EQ(seven["grossAmount"], 100.33);
  EXPECT_EQ(seven["taxAmount"], 12.0);
  Json d = app.invoke("get_sale_detail", {{"saleId", seven["saleId"]}});
  std::map<double, double> tax_by_total;
  for (const auto& line : d["items"]) tax_by_total[line["lineTotal"]] = line["taxAmount"];
  EXPECT_EQ(tax_by_total, (std::map<double, double>{{0.33, 0.0}, {112.0, 12.0}}));
  EXPECT_EQ(d["payments"][0]["amount"], 100.01);
}

}  // namespace
