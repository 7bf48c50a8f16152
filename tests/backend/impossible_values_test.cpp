// Values no clinic can have, sent by a page, a script or a damaged caller: a negative or
// astronomical price, a stock count past any pharmacy's, an age no person reaches, a name of a
// megabyte, a payment date that is no date. Each is refused with a sentence in the system's words
// and leaves the books exactly as they were; and a count stored before these bounds were kept
// still lets every stock list answer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pharmacy_sales_fixture.h"
#include "procurement_fixture.h"
#include "store/batches.h"
#include "support/ids.h"
#include "support/money.h"
#include "test_app.h"

namespace {

using kalvix::testing::Json;
using kalvix::testing::PharmacyData;
using kalvix::testing::TestApp;
namespace money = kalvix::support;

// What the books hold, table by table: every row a refused command could have written, counted
// and summed, and the audit trail's length.
std::vector<std::string> books(TestApp& app) {
  // The figures use total() because SQLite's sum() gives NULL over an empty table, and one NULL
  // operand turns a whole || chain into NULL, which would hide every other figure of that row.
  // total() gives 0.0 instead. Texts are compared by summed length, which keeps a megabyte out of
  // the failure message. The sales row lists every bill_status, so a bill that is voided without
  // any amount changing still shows. A table that a tested command can write needs a row here, or
  // a stray write to it goes unnoticed.
  static const char* const kFigures[] = {
      "SELECT count(*) || ' ' || total(age) || ' ' || total(length(name)) || ' ' || "
      "total(length(legal_name)) || ' ' || total(length(address)) FROM patients",
      "SELECT count(*) || ' ' || total(gross_amount) || ' ' || total(discount_amount) || ' ' || "
      "total(tax_amount) || ' ' || total(net_amount) || ' ' || total(amount_paid) FROM invoices",
      "SELECT count(*) || ' ' || total(quantity) || ' ' || total(unit_price) || ' ' || "
      "total(length(description)) FROM invoice_items",
      "SELECT count(*) || ' ' || total(amount) || ' ' || total(length(reference_number)) "
      "FROM invoice_payments",
      "SELECT count(*) || ' ' || total(total_amount) || ' ' || total(discount) || ' ' || "
      "total(tax_amount) || ' ' || total(length(notes)) FROM purchases",
      "SELECT count(*) || ' ' || total(current_quantity) || ' ' || total(sale_price) || ' ' || "
      "total(length(batch_number)) FROM purchase_items",
      "SELECT count(*) || ' ' || total(amount) || ' ' || total(length(payment_date)) || ' ' || "
      "total(length(payment_mode_name)) FROM purchase_payments",
      "SELECT count(*) || ' ' || total(remaining_amount) FROM supplier_credits",
      "SELECT count(*) || ' ' || total(amount) FROM supplier_credit_refunds",
      "SELECT count(*) || ' ' || total(net_amount) || ' ' || total(amount_paid) || ' ' || "
      "total(length(doctor_name_snapshot)) || ' ' || group_concat(bill_status) FROM sales",
      "SELECT count(*) || ' ' || total(amount) FROM sale_payments",
      "SELECT count(*) || ' ' || total(refund_amount) FROM sale_returns",
      "SELECT count(*) || ' ' || total(line_total) FROM sale_return_items",
      "SELECT count(*) FROM audit_events",
  };
  std::vector<std::string> out;
  // The handle lives only until this function returns, so none is held here while a command under
  // test runs between two snapshots.
  auto conn = app.pool().acquire();
  // Each entry carries its own SQL in front of the value, so when two snapshots differ the printed
  // vectors tell which table changed.
  for (const char* sql : kFigures) out.push_back(sql + (" = " + conn->scalar(sql).as_text()));
  return out;
}

// The default character takes three bytes in UTF-8, so chars(201) is 603 bytes and chars(200) is
// 600. A limit of 200 that counted bytes would refuse the second, which
// TheBoundsThemselvesAreTaken expects to be accepted.
std::string chars(std::size_t n, const std::string& ch = "\xE0\xA4\xA8") {  // Devanagari NA
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += ch;
  return s;
}

// A clinic with one of everything the commands below act on.
struct Clinic {
  // app must stay declared before pharmacy: members are initialised in declaration order, and
  // pharmacy is built from app.
  TestApp app;
  PharmacyData pharmacy{app};
  std::string patient, invoice, supplier, product, purchase, batch, sale, sale_item, credit;

  // The steps depend on each other: the receipt needs the supplier and the product, the sale needs
  // the batch of that receipt, and the supplier return needs both the receipt and its batch. The
  // stock left matters later: 20 received, 4 sold and 2 returned to the supplier leave 14, the old
  // quantity that stock_args sends.
  Clinic() {
    using namespace kalvix::testing;
    patient =
        app.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "98480"}})["id"];
    invoice = app.invoke(
        "create_invoice",
        {{"patientId", patient},
         {"sourceType", "OP"},
         {"sourceId", nullptr},
         {"items", {{{"description", "Consultation"}, {"quantity", 1}, {"unitPrice", 500}}}},
         {"discountAmount", nullptr},
         {"taxAmount", nullptr}})["invoice"]["id"];
    supplier = make_supplier(app, "Medline");
    product = make_product(app, "Paracetamol 650");
    // The last argument is the receipt's total: 20 units at 50 make 1000. Changing the line means
    // changing the total with it.
    purchase = receive(app, supplier, {grn_line(product, "B1", 20, 50)}, 1000)["purchaseId"];
    batch = batch_ids(app, purchase)[0];
    // Four units at 50 are 200, and 12 percent tax brings the payment to 224.
    sale =
        pharmacy.sell({PharmacyData::line(batch, 4, 50)}, {PharmacyData::payment(224)})["saleId"];
    // return_args names the bill line by this id, so it is read back from the stored bill.
    sale_item = pharmacy.detail(sale)["items"][0]["saleItemId"];
    // The same id goes in as purchaseItemId and batchId, since a batch is a row of purchase_items.
    // The return is made for its credit id, which the cash refund case needs.
    credit = app.invoke("save_purchase_return", {{"purchaseId", purchase},
                                                 {"items",
                                                  {{{"purchaseItemId", batch},
                                                    {"batchId", batch},
                                                    {"quantity", 2},
                                                    {"unitCost", 50},
                                                    {"gstPercent", 12}}}},
                                                 {"remarks", nullptr},
                                                 {"createdBy", "single-user"}})["creditId"];
  }

  // The base arguments are acceptable as they stand, and changes replaces or adds keys one by one,
  // so a refusal can only come from the field a case changed. A null id makes a new patient; a
  // case that passes c.patient as the id turns the same call into an edit.
  Json patient_args(Json changes) {
    Json args = {{"id", nullptr}, {"name", "Bala"}, {"phone", "98481"}};
    for (auto& [k, v] : changes.items()) args[k] = v;
    return args;
  }
  // Discount and tax default to null, meaning none is given. Because tax comes last, a case that
  // tests only the tax has to pass nullptr for the discount.
  Json invoice_args(Json items, Json discount = nullptr, Json tax = nullptr) {
    return {{"patientId", patient}, {"sourceType", "OP"},         {"sourceId", nullptr},
            {"items", items},       {"discountAmount", discount}, {"taxAmount", tax}};
  }
  // The parameters are Json rather than numbers so that a case can send an integer, a fraction or
  // 1e308 exactly as a caller's JSON would hold it.
  static Json invoice_line(Json description, Json quantity, Json price) {
    return {{"description", description}, {"quantity", quantity}, {"unitPrice", price}};
  }
  Json sale_price_args(Json price, Json reason = nullptr) {
    return {{"purchaseItemId", batch}, {"salePrice", price}, {"userId", "u"}, {"reason", reason}};
  }
  // The old quantity of 14 is what the constructor leaves in the batch (20 − 4 − 2). If the sale
  // or the supplier return there changes, this figure has to follow, or the command is sent a
  // count that does not match the batch.
  Json stock_args(Json quantity, std::string reason = "Count") {
    return {{"batchId", batch},
            {"oldQuantity", 14},
            {"newQuantity", quantity},
            {"userId", "u"},
            {"reason", reason}};
  }
  // Line changes are applied before the line is wrapped into the receipt, and header changes
  // after, so a case can spoil either level alone. The base is consistent: 5 units at 40 make the
  // total of 200. A case with only line changes passes an empty object first.
  Json grn_args(Json changes, Json line_changes = Json::object()) {
    Json line = kalvix::testing::grn_line(product, "B2", 5, 40);
    for (auto& [k, v] : line_changes.items()) line[k] = v;
    Json args = kalvix::testing::grn_args(supplier, {line}, 200, "INV-2");
    for (auto& [k, v] : changes.items()) args[k] = v;
    return args;
  }
  // The base payment of 100 is well within the receipt's 1000 and has a real date, so an altered
  // date, mode, reference or note is the only thing left to refuse.
  Json supplier_payment_args(Json changes) {
    Json args = {{"purchaseId", purchase},     {"paymentModeId", "cash"},     {"amount", 100},
                 {"referenceNumber", nullptr}, {"paymentDate", "2026-03-12"}, {"notes", nullptr},
                 {"userId", "single-user"}};
    for (auto& [k, v] : changes.items()) args[k] = v;
    return args;
  }
  // One unit at 50 with 12 percent tax is paid by 56. The payment reference has its own parameter
  // because it belongs to the payment inside the bill, where keys given in extra for the bill
  // itself would not reach it.
  Json sale_args(Json extra, Json payment_reference = nullptr) {
    return PharmacyData::sale_args(
        {PharmacyData::line(batch, 1, 50)},
        {PharmacyData::payment(56, kalvix::testing::kCash, payment_reference)}, 0, extra);
  }
  // Returns one of the four units sold, so the quantity is acceptable and only the changed text
  // can be refused.
  Json return_args(Json changes) {
    Json args = pharmacy.return_args(sale, {PharmacyData::return_line(sale_item, 1, 50)});
    for (auto& [k, v] : changes.items()) args[k] = v;
    return args;
  }
};

// what is only the label shown when a case fails. refusal is compared with the whole error text,
// so a change of wording or punctuation in a command's message breaks its case.
struct Case {
  std::string what;
  std::string command;
  Json args;
  std::string refusal;
};

// One clinic serves all the cases, which works because a refused command must leave it untouched.
// Building it once also saves repeating the receipt, the sale and the return for every row.
TEST(ImpossibleValues, EachIsRefusedWithASentenceAndTheBooksStayAsTheyWere) {
  Clinic c;
  // The sentence for an amount out of range is taken from the money code, so these cases follow it
  // if the range changes. The other refusals are spelt out in full.
  const std::string range = money::money_range_text();
  const Json int64_max = std::numeric_limits<std::int64_t>::max();
  // This is 9223372036854775808, one more than int64_max: it fits an unsigned 64-bit integer but
  // not a signed one. A command that simply cast it to signed would see a negative number and
  // answer with the wrong sentence, or none.
  const Json two_to_63 = std::uint64_t{1} << 63;
  const std::string name_201 = chars(201), note_1001 = chars(1001);
  const std::string megabyte(1 << 20, 'x');
  // Arguments are built here, before the first command runs, from the ids the constructor stored.
  // Most rows go just one step past a limit, beside extremes that could overflow or exhaust a
  // careless reader. In the free goods row the free quantity is itself exactly at the bound, but
  // the line also has 5 paid units, so the batch would hold 1000000005.
  const std::vector<Case> cases = {
      // Patients: an age no person has, texts longer than the form takes.
      {"age below 0", "save_patient", c.patient_args({{"age", -1}}),
       "Age must be between 0 and 150 years."},
      {"age above a human's", "save_patient", c.patient_args({{"age", 151}}),
       "Age must be between 0 and 150 years."},
      {"age of 2^63 − 1", "save_patient", c.patient_args({{"age", int64_max}}),
       "Age must be between 0 and 150 years."},
      {"an edit to an impossible age", "save_patient",
       c.patient_args({{"id", c.patient}, {"name", "Asha"}, {"age", 1000}}),
       "Age must be between 0 and 150 years."},
      {"201-character name", "save_patient", c.patient_args({{"name", name_201}}),
       "Patient name is longer than 200 characters"},
      {"a megabyte name", "save_patient", c.patient_args({{"name", megabyte}}),
       "Patient name is longer than 200 characters"},
      {"201-character legal name", "save_patient", c.patient_args({{"legalName", name_201}}),
       "Legal name is longer than 200 characters"},
      {"a phone of a megabyte", "save_patient",
       c.patient_args({{"phone", std::string(1 << 20, '9')}}),
       "Phone number is longer than 200 characters"},
      {"201-character health id", "save_patient", c.patient_args({{"abhaId", name_201}}),
       "National Health ID is longer than 200 characters"},
      {"1001-character address", "save_patient", c.patient_args({{"address", note_1001}}),
       "Address is longer than 1000 characters"},
      // Invoices: a negative line, discount or tax; a price money cannot reckon.
      {"negative unit price", "create_invoice",
       c.invoice_args({Clinic::invoice_line("Consultation", 1, -1)}),
       "Line 1: the unit price cannot be negative."},
      {"negative price on the second line", "create_invoice",
       c.invoice_args({Clinic::invoice_line("Consultation", 1, 500),
                       Clinic::invoice_line("Dressing", 2, -0.01)}),
       "Line 2: the unit price cannot be negative."},
      {"negative discount", "create_invoice",
       c.invoice_args({Clinic::invoice_line("Consultation", 1, 500)}, -5),
       "Discount cannot be negative."},
      {"negative tax", "create_invoice",
       c.invoice_args({Clinic::invoice_line("Consultation", 1, 500)}, nullptr, -0.01),
       "Tax amount cannot be negative."},
      {"unit price of 1e308", "create_invoice",
       c.invoice_args({Clinic::invoice_line("Consultation", 1, 1e308)}), range},
      {"201-character line", "create_invoice",
       c.invoice_args({Clinic::invoice_line(name_201, 1, 500)}),
       "Line 1 description is longer than 200 characters"},
      {"a megabyte payment reference",
       "settle_invoice_payment",
       {{"invoiceId", c.invoice},
        {"amount", 500},
        {"paymentMode", "Cash"},
        {"referenceNumber", megabyte},
        {"shortfallAction", nullptr}},
       "Reference number is longer than 200 characters"},
      // A batch's sale price below 0 or beyond any price; a count beyond any stock.
      {"sale price −1", "update_batch_sale_price", c.sale_price_args(-1),
       "Sale price cannot be negative."},
      {"sale price 1e308", "update_batch_sale_price", c.sale_price_args(1e308), range},
      {"sale price 2^63", "update_batch_sale_price", c.sale_price_args(two_to_63), range},
      {"a megabyte reason", "update_batch_sale_price", c.sale_price_args(40, megabyte),
       "Reason is longer than 1000 characters"},
      {"stock of 2^63 − 1", "adjust_batch_stock", c.stock_args(int64_max),
       "Quantity cannot be more than 1000000000 units."},
      {"stock one past the bound", "adjust_batch_stock",
       c.stock_args(kalvix::store::kMaxBatchUnits + 1),
       "Quantity cannot be more than 1000000000 units."},
      {"1001-character count reason", "adjust_batch_stock", c.stock_args(10, note_1001),
       "Reason is longer than 1000 characters"},
      // Goods receipt: a header figure negative or beyond any amount, a batch beyond any stock.
      {"negative GRN total", "save_purchase", c.grn_args({{"totalAmount", -1}}),
       "Total amount cannot be negative."},
      {"negative GRN discount", "save_purchase", c.grn_args({{"discount", -1}}),
       "Discount cannot be negative."},
      {"negative GRN tax", "save_purchase", c.grn_args({{"taxAmount", -0.5}}),
       "Tax amount cannot be negative."},
      {"GRN total of a trillion", "save_purchase", c.grn_args({{"totalAmount", 1e12}}), range},
      {"GRN tax of 2^63", "save_purchase", c.grn_args({{"taxAmount", two_to_63}}), range},
      {"a batch past the bound", "save_purchase",
       c.grn_args(Json::object(), {{"quantity", kalvix::store::kMaxBatchUnits + 1}}),
       "Row 1: quantity is too large."},
      {"free goods past the bound", "save_purchase",
       c.grn_args(Json::object(), {{"freeQuantity", kalvix::store::kMaxBatchUnits}}),
       "Row 1: free quantity is too large."},
      {"201-character invoice number", "save_purchase", c.grn_args({{"invoiceNumber", name_201}}),
       "Invoice number is longer than 200 characters"},
      {"1001-character notes", "save_purchase", c.grn_args({{"notes", note_1001}}),
       "Note is longer than 1000 characters"},
      {"201-character batch number", "save_purchase",
       c.grn_args(Json::object(), {{"batchNumber", name_201}}),
       "Row 1: batch number is longer than 200 characters"},
      // Supplier money: a payment date that is no date, texts beyond the form's.
      {"payment date of words", "record_supplier_payment",
       c.supplier_payment_args({{"paymentDate", "next Tuesday"}}),
       "Payment date must be a date in YYYY-MM-DD form."},
      {"payment date of 100,000 characters", "record_supplier_payment",
       c.supplier_payment_args({{"paymentDate", std::string(100000, '2')}}),
       "Payment date must be a date in YYYY-MM-DD form."},
      {"30 February", "record_supplier_payment",
       c.supplier_payment_args({{"paymentDate", "2026-02-30"}}),
       "Payment date must be a date in YYYY-MM-DD form."},
      {"day first", "record_supplier_payment",
       c.supplier_payment_args({{"paymentDate", "12/03/2026"}}),
       "Payment date must be a date in YYYY-MM-DD form."},
      {"a megabyte payment mode", "record_supplier_payment",
       c.supplier_payment_args({{"paymentModeId", megabyte}}),
       "Payment mode is longer than 200 characters"},
      {"201-character reference", "record_supplier_payment",
       c.supplier_payment_args({{"referenceNumber", name_201}}),
       "Reference number is longer than 200 characters"},
      {"1001-character payment notes", "record_supplier_payment",
       c.supplier_payment_args({{"notes", note_1001}}), "Note is longer than 1000 characters"},
      {"1001-character refund notes",
       "record_credit_cash_refund",
       {{"creditId", c.credit}, {"amount", 10}, {"notes", note_1001}},
       "Note is longer than 1000 characters"},
      // Pharmacy bills and returns.
      {"201-character doctor", "save_sale", c.sale_args({{"doctorName", name_201}}),
       "Doctor name is longer than 200 characters"},
      {"201-character payment reference", "save_sale", c.sale_args(Json::object(), name_201),
       "Reference number is longer than 200 characters"},
      {"1001-character return remarks", "save_sale_return", c.return_args({{"remarks", note_1001}}),
       "Remark is longer than 1000 characters"},
      {"201-character refund reference", "save_sale_return",
       c.return_args({{"refundReference", name_201}}),
       "Refund reference is longer than 200 characters"},
      {"a megabyte void reason",
       "void_sale",
       {{"saleId", c.sale}, {"voidReason", megabyte}, {"voidedBy", "pharmacy"}},
       "Void reason is longer than 1000 characters"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The snapshot is taken afresh for each case, so a command that wrongly writes something fails
    // its own case and not every one after it.
    const auto before = books(c.app);
    EXPECT_EQ(c.app.invoke_error(k.command, k.args), k.refusal);
    EXPECT_EQ(books(c.app), before);
  }
}

// The bounds themselves are values a clinic may have.
TEST(ImpossibleValues, TheBoundsThemselvesAreTaken) {
  Clinic c;
  const Json p =
      c.app.invoke("save_patient",
                   c.patient_args({{"name", chars(200)}, {"age", 150}, {"address", chars(1000)}}));
  // The name of 200 and the address of 1000 characters are 600 and 3000 bytes, so this call also
  // shows that lengths are counted in characters.
  EXPECT_EQ(p["age"], 150);
  // Zero is a real age, for a newborn, and has to come back as 0 rather than be treated as not
  // given.
  EXPECT_EQ(c.app.invoke("save_patient", c.patient_args({{"age", 0}}))["age"], 0);
  // A discount above the lines gives a net of 0, as before.
  const Json inv =
      c.app.invoke("create_invoice", c.invoice_args({Clinic::invoice_line("Dressing", 0, 0),
                                                     Clinic::invoice_line("Consultation", 1, 500)},
                                                    700));
  // The lines come to 0 × 0 + 1 × 500 = 500, and 500 − 700 would be −200, which is held at 0. The
  // first line also shows that a quantity and a price of zero are accepted.
  EXPECT_EQ(inv["invoice"]["netAmount"], 0.0);
  // Negative zero is not less than zero, so a refusal of negative prices must let it through. The
  // check after it compares equal for either sign of zero.
  c.app.invoke("update_batch_sale_price", c.sale_price_args(-0.0));
  EXPECT_EQ(
      c.pharmacy.scalar("SELECT sale_price FROM purchase_items WHERE id = ?1", {c.batch}).as_real(),
      0.0);
  // The old quantity of 14 still holds here, because nothing earlier in this test moves the
  // batch's stock.
  c.app.invoke("adjust_batch_stock", c.stock_args(kalvix::store::kMaxBatchUnits));
  EXPECT_EQ(c.pharmacy.stock(c.batch), kalvix::store::kMaxBatchUnits);
  // A blank payment date is the day of the payment.
  c.app.invoke("record_supplier_payment", c.supplier_payment_args({{"paymentDate", " "}}));
  // Only the length is checked, as the day depends on when the test runs. A date in YYYY-MM-DD
  // form has 10 characters, while the blank that was sent has 1.
  EXPECT_EQ(c.pharmacy.scalar("SELECT length(payment_date) FROM purchase_payments").as_int(), 10);
}

// Counts stored before the bound was kept (2^63 − 1 on one batch, beside others) no longer make
// every stock list fail with "integer overflow": a batch counts for at most the bound, and every
// other product's figures are exact.
TEST(ImpossibleValues, StockListsAnswerOverCountsStoredBeyondTheBound) {
  TestApp app;
  PharmacyData data(app);
  const std::string huge = data.product("Huge");
  const std::string plain = data.product("Plain");
  // Two batches are needed: one count of 2^63 − 1 still fits a signed 64-bit sum, but adding the
  // second overflows it, which SQLite's sum() reports as an error.
  for (const char* number : {"H1", "H2"}) {
    const std::string b = data.batch({huge, number});
    // The count is written straight into the table because adjust_batch_stock refuses it.
    data.exec("UPDATE purchase_items SET current_quantity = ?1 WHERE id = ?2",
              {std::numeric_limits<std::int64_t>::max(), b});
  }
  data.batch({plain, "P1", "2027-06-30", 7});
  data.batch({plain, "P2", "2027-06-30", 5});
  // Each of the two batches counts for at most 1000000000, so the product shows 2000000000.
  const std::int64_t capped = 2 * kalvix::store::kMaxBatchUnits;

  const auto stock_of = [](const Json& list, const std::string& key, const std::string& name) {
    for (const Json& row : list) {
      if (row["name"] == name) return row[key].get<std::int64_t>();
    }
    // A missing product is recorded as a failure, and the −1 returned matches neither 12 nor the
    // capped figure, so the caller's comparison fails as well.
    ADD_FAILURE() << name << " not listed";
    return std::int64_t{-1};
  };
  const Json inventory =
      app.invoke("list_inventory_products", {{"search", nullptr}, {"status", nullptr}});
  EXPECT_EQ(stock_of(inventory, "currentStock", "Plain"), 12);
  EXPECT_EQ(stock_of(inventory, "currentStock", "Huge"), capped);
  const Json catalog = app.invoke("list_products_catalog", {{"search", nullptr}});
  EXPECT_EQ(stock_of(catalog, "currentStock", "Plain"), 12);
  EXPECT_EQ(stock_of(catalog, "currentStock", "Huge"), capped);
  // These commands are checked only for answering at all; the figures themselves are compared in
  // the two lists above.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"get_inventory_product_detail", {{"productId", huge}}},
           {"get_inventory_report_lite", {{"startDate", nullptr}, {"endDate", nullptr}}},
           {"list_product_batches", {{"productId", huge}}},
           {"get_product_for_billing", {{"productId", huge}}},
       }) {
    SCOPED_TRACE(command);
    EXPECT_NO_THROW(app.invoke(command, args));
  }
}

// A product's GST and pack size are held where a product is made (the catalogue, the goods
// receipt's quick create, the opening stock) to the bounds every receipt and sale line of it is
// held to: a product stored outside them would be listed but could never be received.
TEST(ImpossibleValues, AProductsGstAndPackAreHeldWhereverItIsMade) {
  TestApp app;
  const std::string gst = "GST must be between 0 and 100 percent.";
  const std::string pack = "Units per pack cannot be more than 1000000000 units.";
  const Json int64_max = std::numeric_limits<std::int64_t>::max();
  // The catalogue takes its fields at the top level, while the quick create below wants them
  // inside "input". The name can be changed so that the accepted products at the end do not share
  // one.
  const auto catalog = [](Json gst_percent, Json units, const std::string& name = "Probe") {
    return Json{{"name", name},
                {"gstPercent", gst_percent},
                {"unitsPerPack", units},
                {"minimumStock", 0},
                {"isNarcotic", false}};
  };
  const auto quick = [](Json gst_percent, Json units) {
    return Json{{"input",
                 {{"name", "Probe"},
                  {"itemTypeId", 1},
                  {"gstPercent", gst_percent},
                  {"unitsPerPack", units}}}};
  };
  // 100.01 shows that the GST bound is not rounded before it is compared, and 1000000001 is the
  // first pack size refused.
  const std::vector<Case> refused = {
      {"catalogue GST 150 %", "save_product_catalog", catalog(150, 10), gst},
      {"catalogue GST −1 %", "save_product_catalog", catalog(-1, 10), gst},
      {"catalogue GST just past 100", "save_product_catalog", catalog(100.01, 10), gst},
      {"catalogue pack of 2^63 − 1", "save_product_catalog", catalog(12, int64_max), pack},
      {"catalogue pack one past the bound", "save_product_catalog", catalog(12, 1000000001), pack},
      {"quick-create GST 150 %", "quick_create_product_for_grn", quick(150, 10), gst},
      {"quick-create GST −1 %", "quick_create_product_for_grn", quick(-1, 10), gst},
      {"quick-create pack of 2^63 − 1", "quick_create_product_for_grn", quick(12, int64_max), pack},
      {"quick-create pack one past the bound", "quick_create_product_for_grn",
       quick(12, 1000000001), pack},
  };
  // A count is enough here, since every refused case tries to make a new product and none edits
  // one.
  const auto products = [&] {
    return app.pool().acquire()->scalar("SELECT count(*) FROM products").as_int();
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.what);
    const auto before = products();
    EXPECT_EQ(app.invoke_error(k.command, k.args), k.refusal);
    EXPECT_EQ(products(), before);
  }

  // The opening stock refuses such a row in its own way: the row, named, in the preview and the
  // import alike.
  const auto row = [](int n, const std::string& name, Json cells) {
    // The cells are texts, as a CSV gives them, so the bounds have to hold after parsing. cells
    // adds only what a row needs: rows A to D each have a single bad cell, and E has both values
    // exactly at their bounds.
    Json r = {{"sourceRowNumber", n},
              {"productName", name},
              {"quantity", "5"},
              {"expiryDate", "03/2027"}};
    for (auto it = cells.begin(); it != cells.end(); ++it) r[it.key()] = it.value();
    return r;
  };
  const Json rows = Json::array({
      row(2, "A", {{"gstPercent", "150"}}),
      row(3, "B", {{"gstPercent", "100.5"}}),
      row(4, "C", {{"unitsPerPack", "9223372036854775807"}}),
      row(5, "D", {{"unitsPerPack", "1000000001"}}),
      row(6, "E", {{"gstPercent", "100"}, {"unitsPerPack", "1000000000"}}),
  });
  // The import words the pack refusal differently from the two commands above, so it cannot reuse
  // pack; the GST sentence is the same behind the row number.
  const Json errors = {"Row 2: " + gst, "Row 3: " + gst,
                       "Row 4: units per pack cannot be more than 1000000000",
                       "Row 5: units per pack cannot be more than 1000000000"};
  const Json input = {{"input", {{"sourceFileName", "stock.csv"}, {"rows", rows}}}};
  const Json preview = app.invoke("preview_opening_stock_csv", input);
  EXPECT_EQ(preview["rejectedRows"], 4);
  EXPECT_EQ(preview["errors"], errors);
  const Json imported = app.invoke("import_opening_stock_csv", input);
  // Four bad rows do not stop the good one: E is imported although A to D are refused, with the
  // same errors in the same order as the preview gave.
  EXPECT_EQ(imported["importedRows"], 1);
  EXPECT_EQ(imported["errors"], errors);

  // The bounds themselves are a product's, and such a product can be received.
  EXPECT_EQ(app.invoke("save_product_catalog", catalog(100, 1000000000, "Big pack"))["gstPercent"],
            100.0);
  // The lower ends are accepted too: no GST, and a pack of a single unit.
  EXPECT_EQ(app.invoke("save_product_catalog", catalog(0, 1, "Single"))["unitsPerPack"], 1);
  const Json made = app.invoke("quick_create_product_for_grn", quick(100, 1000000000));
  EXPECT_EQ(made["unitsPerPack"], 1000000000);
  const std::string supplier = kalvix::testing::make_supplier(app, "Medline");
  // This receives the product made at both upper bounds, one unit at 10 for a total of 10, so
  // whatever product creation accepts, a receipt accepts as well.
  EXPECT_NO_THROW(kalvix::testing::receive(
      app, supplier, {kalvix::testing::grn_line(made["id"], "B1", 1, 10, 0, "2027-06-30", 100)},
      10));
}

}  // namespace
