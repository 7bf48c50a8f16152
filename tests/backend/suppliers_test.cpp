// The supplier directory: search, purchase figures, what is still owed, recent GRNs, and the
// rules of saving and deleting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "clinic_db.h"
#include "procurement_fixture.h"

using kalvix::testing::count_rows;
using kalvix::testing::grn_line;
using kalvix::testing::Json;
using kalvix::testing::make_product;
using kalvix::testing::make_supplier;
using kalvix::testing::receive;
using kalvix::testing::TestApp;

namespace {

// Keeps the rows in the order answered, so comparing the result with a list checks the sorting as
// well as the matches.
std::vector<std::string> names(const Json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["name"]);
  return out;
}

// The search is taken as Json, not as a string, so that a test can send null as well as text.
Json directory(TestApp& app, const Json& search) {
  return app.invoke(
      "list_suppliers_directory",
      {{"organizationId", "single-org"}, {"facilityId", "main-facility"}, {"search", search}});
}

TEST(Suppliers, DirectorySearch) {
  TestApp app;
  make_supplier(app, "Zenith Pharma", {{"phone", "98450 12345"}});
  make_supplier(app, "apex Distributors", {{"address", "12 MG Road\nBengaluru 560001"}});
  make_supplier(app, "A_B Traders");
  // Blank text filters nothing. The expected order ignores letter case: by byte value "Zenith"
  // would come before "apex", since capitals sort ahead of small letters.
  EXPECT_EQ(names(directory(app, "   ")),
            std::vector<std::string>({"A_B Traders", "apex Distributors", "Zenith Pharma"}));
  // A null search lists everyone too, just as blank text does.
  EXPECT_EQ(names(directory(app, nullptr)).size(), 3u);
  // The percent sign acts as a wildcard: no supplier here has one in its name, phone or address,
  // yet all three come back.
  EXPECT_EQ(names(directory(app, "%")).size(), 3u);
  // The digits occur in Zenith's phone and in no name, so the phone is searched as well.
  EXPECT_EQ(names(directory(app, "12345")), std::vector<std::string>({"Zenith Pharma"}));
  // Matches the second line of a two-line address, whatever the letter case.
  EXPECT_EQ(names(directory(app, "bengaluru")), std::vector<std::string>({"apex Distributors"}));
  EXPECT_EQ(names(directory(app, " ZENITH ")), std::vector<std::string>({"Zenith Pharma"}));
  // "_" stands for any one character.
  EXPECT_EQ(names(directory(app, "a_b")), std::vector<std::string>({"A_B Traders"}));
  // The underscore takes the place of the "e" in "apex".
  EXPECT_EQ(names(directory(app, "p_x")), std::vector<std::string>({"apex Distributors"}));
  // The short list holds just id and name, in the same order as the directory. The ids are read
  // back through searches that each match one supplier.
  EXPECT_EQ(app.invoke("list_suppliers").dump(),
            Json::array({{{"id", directory(app, "A_B")[0]["id"]}, {"name", "A_B Traders"}},
                         {{"id", directory(app, "apex")[0]["id"]}, {"name", "apex Distributors"}},
                         {{"id", directory(app, "Zenith")[0]["id"]}, {"name", "Zenith Pharma"}}})
                .dump());
}

TEST(Suppliers, FiguresDuesOrdersAndRecentGrns) {
  TestApp app;
  auto s = make_supplier(app, "Medline");
  auto idle = make_supplier(app, "Idle Traders");
  auto p = make_product(app, "P");
  // A supplier with no GRNs still has a row: its counts and sums are zero, while the last purchase
  // date is null. Comparing the dumped text also tells 0 from 0.0, so counts have to be whole
  // numbers and money has to be real.
  auto fresh = directory(app, "Idle")[0];
  EXPECT_EQ(fresh.dump(), Json({{"id", idle},
                                {"name", "Idle Traders"},
                                {"phone", nullptr},
                                {"address", nullptr},
                                {"purchaseCount", 0},
                                {"lastPurchaseDate", nullptr},
                                {"totalBusinessValue", 0.0},
                                {"pendingDues", 0.0},
                                {"pendingInformedOrders", 0},
                                {"updatedAt", fresh["updatedAt"]}})
                              .dump());
  // The expected row above borrows its updatedAt from the answer itself, so the comparison there
  // cannot fail on it. Its type is checked here instead.
  EXPECT_TRUE(fresh["updatedAt"].is_string());

  // Nine GRNs: two on one date (newest recorded first), one voided, one part paid, one paid
  // within 0.009, one paid only 0.009.
  std::vector<std::string> ids;
  // Each GRN is one unit at 100, and ids[i - 1] belongs to INV-i. The ninth repeats the eighth's
  // date, which leaves the order of recording to decide between them.
  for (int i = 1; i <= 9; ++i) {
    std::string date = i == 9 ? "2026-05-08" : "2026-05-0" + std::to_string(i);
    ids.push_back(receive(app, s, {grn_line(p, "B" + std::to_string(i), 1, 100)}, 100,
                          "INV-" + std::to_string(i), date)["purchaseId"]);
  }
  auto pay = [&](const std::string& id, double amount) {
    app.invoke("record_supplier_payment",
               {{"purchaseId", id}, {"paymentModeId", "cash"}, {"amount", amount}});
  };
  app.invoke("void_purchase", {{"purchaseId", ids[0]}, {"confirmation", "void purchase"}});
  // Leaves 60 of INV-2 owing.
  pay(ids[1], 40);
  {
    // Written straight to the tables. INV-3 gets 99.992, leaving 0.008, which is within 0.009 and
    // so counts as paid. INV-4 gets 0.009, leaving 99.991, all of it still owed.
    auto conn = app.pool().acquire();
    // Payments between paise are no longer taken (supplier money is whole paise as typed), but
    // a file written before may hold them: the status rule's 0.009 still reads them.
    conn->execute(
        "INSERT INTO purchase_payments (id, purchase_id, payment_mode_id, payment_mode_name, "
        "amount, payment_date) VALUES ('pp1', ?1, 'cash', 'Cash', 99.992, '2026-05-09'), "
        "('pp2', ?2, 'cash', 'Cash', 0.009, '2026-05-09')",
        {ids[2], ids[3]});
    // Two orders that differ in is_received, so a count that ignored the flag would give 2 instead
    // of 1.
    conn->execute(
        "INSERT INTO supplier_orders (id, supplier_id, order_type, communication_mode, "
        "informed_by_user_id, informed_by_name, contacted_at, is_received) VALUES "
        "('o1', ?1, 'stock', 'phone', 'u', 'Owner', '2026-05-01', 0), "
        "('o2', ?1, 'stock', 'phone', 'u', 'Owner', '2026-05-02', 1)",
        {s});
  }

  auto row = directory(app, "medline")[0];
  // The voided INV-1 is counted here too, though it adds nothing to the dues.
  EXPECT_EQ(row["purchaseCount"], 9);
  EXPECT_EQ(row["lastPurchaseDate"], "2026-05-08");
  EXPECT_DOUBLE_EQ(row["totalBusinessValue"].get<double>(), 900);  // voided GRN included
  // Owed: five untouched GRNs, 60 of the part-paid one and 99.991 of the one paid 0.009; the
  // voided and the paid ones owe nothing.
  EXPECT_NEAR(row["pendingDues"].get<double>(), 500 + 60 + 99.991, 1e-9);
  EXPECT_EQ(row["pendingInformedOrders"], 1);

  // Nine GRNs were recorded and eight come back, newest first. The one left out is INV-1, which is
  // both the oldest and the voided one.
  auto recent = app.invoke("list_supplier_recent_grns", {{"supplierId", s}});
  // An assertion that stops the test, because the lines below index up to recent[7].
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent[0]["invoiceNumber"], "INV-9");  // same date as INV-8, recorded later
  EXPECT_EQ(recent[1]["invoiceNumber"], "INV-8");
  EXPECT_EQ(recent[7]["invoiceNumber"], "INV-2");
  EXPECT_EQ(recent[7]["paymentStatus"], "partial");
  // Counting back from INV-9 at index 0, index 6 is INV-3 with its 99.992 paid, and index 5 is
  // INV-4 with just 0.009 paid.
  EXPECT_EQ(recent[6]["paymentStatus"], "paid");
  EXPECT_EQ(recent[5]["paymentStatus"], "pending");
  // The GRN number is given by the program, so the expected row takes it from the answer; every
  // other field is fixed by the test.
  EXPECT_EQ(recent[0].dump(), Json({{"purchaseId", ids[8]},
                                    {"grnNumber", recent[0]["grnNumber"]},
                                    {"invoiceNumber", "INV-9"},
                                    {"invoiceDate", "2026-05-08"},
                                    {"totalAmount", 100.0},
                                    {"paymentStatus", "pending"},
                                    {"isVoid", false}})
                                  .dump());
  EXPECT_EQ(app.invoke("list_supplier_recent_grns", {{"supplierId", idle}}), Json::array());
  // An unknown supplier gets an empty list, the same as one without purchases, and not a refusal.
  EXPECT_EQ(app.invoke("list_supplier_recent_grns", {{"supplierId", "nobody"}}), Json::array());
}

// Every supplier's figures added up from all of its GRNs, payments and applied credit, as the
// directory once read them on each opening: "id count last total dues" per supplier.
std::vector<std::string> figures_from_every_grn(kalvix::db::Connection& conn) {
  std::vector<std::string> out;
  // Amounts are rounded to whole millionths before they are added, so the sums are exact integers
  // and 9000 stands for 0.009. A total of 100 with 99.992 paid gives 99992000 + 9000, which is not
  // below 100000000, so nothing is owed. Voided and opening-stock GRNs count towards the number,
  // date and total but not the dues. The left join keeps suppliers without GRNs, and a GRN without
  // a supplier falls to no one.
  conn.for_each(
      "SELECT s.id, COUNT(p.id), MAX(p.invoice_date), COALESCE(SUM(p.total), 0), "
      "COALESCE(SUM(CASE WHEN p.is_void = 0 AND p.is_opening_stock = 0 AND p.paid + 9000 < p.total "
      "THEN p.total - p.paid END), 0) "
      "FROM suppliers s LEFT JOIN (SELECT x.id, x.supplier_id, x.invoice_date, "
      "CAST(ROUND(x.total_amount * 1000000) AS INTEGER) AS total, x.is_void, x.is_opening_stock, "
      "COALESCE((SELECT SUM(CAST(ROUND(pp.amount * 1000000) AS INTEGER)) FROM purchase_payments pp "
      "WHERE pp.purchase_id = x.id), 0) + COALESCE((SELECT SUM(CAST(ROUND(a.amount * 1000000) AS "
      "INTEGER)) FROM supplier_credit_applications a WHERE a.purchase_id = x.id), 0) AS paid "
      "FROM purchases x) p ON p.supplier_id = s.id GROUP BY s.id ORDER BY s.id",
      {}, [&](const kalvix::db::RowView& r) {
        // A supplier with no GRNs has no latest date; "-" fills its place, and directory_figures
        // must write the same mark for the lines to match.
        out.push_back(std::string(r.text(0)) + " " + std::to_string(r.as_int(1)) + " " +
                      std::string(r.opt_text(2).value_or("-")) + " " + std::to_string(r.as_int(3)) +
                      " " + std::to_string(r.as_int(4)));
      });
  return out;
}

// The same figures as the directory answers them.
std::vector<std::string> directory_figures(TestApp& app) {
  std::vector<std::string> out;
  // Brings the answered amount back to whole millionths. Rounding is needed because a decimal held
  // as a double, times a million, can land just beside the integer.
  auto micros = [](const Json& v) { return std::llround(v.get<double>() * 1e6); };
  for (const auto& r : directory(app, nullptr)) {
    out.push_back(
        r["id"].get<std::string>() + " " + std::to_string(r["purchaseCount"].get<int>()) + " " +
        (r["lastPurchaseDate"].is_null() ? "-" : r["lastPurchaseDate"].get<std::string>()) + " " +
        std::to_string(micros(r["totalBusinessValue"])) + " " +
        std::to_string(micros(r["pendingDues"])));
  }
  // The directory is ordered by name and the query by id. Each line begins with the id, so sorting
  // the lines puts both lists in the same order.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Suppliers, TheDirectoryReadsFiguresKeptAsGrnsPaymentsAndCreditsAreWritten) {
  TestApp app;
  auto a = make_supplier(app, "Apex");
  auto b = make_supplier(app, "Beacon");
  make_supplier(app, "Idle");
  auto p = make_product(app, "P");
  std::vector<std::string> grns;
  for (int i = 1; i <= 4; ++i) {
    // Odd numbers go to Apex and even ones to Beacon, so grns[0] and grns[2] are Apex's and
    // grns[1] and grns[3] are Beacon's. Each is 10 units at 10, 100 in all.
    grns.push_back(receive(app, i % 2 ? a : b, {grn_line(p, "B" + std::to_string(i), 10, 10)}, 100,
                           "INV-" + std::to_string(i),
                           "2026-05-0" + std::to_string(i))["purchaseId"]);
  }
  app.invoke("record_supplier_payment",
             {{"purchaseId", grns[0]}, {"paymentModeId", "cash"}, {"amount", 40}});
  app.invoke("record_supplier_payment",
             {{"purchaseId", grns[1]}, {"paymentModeId", "cash"}, {"amount", 99.995}});
  app.invoke("void_purchase", {{"purchaseId", grns[3]}, {"confirmation", "void purchase"}});
  // Agreement with the full count shows that the figures match, but both could share a mistake;
  // the checks on Apex below therefore use fixed numbers.
  EXPECT_EQ(directory_figures(app), figures_from_every_grn(*app.pool().acquire()));
  auto apex = directory(app, "Apex")[0];
  EXPECT_EQ(apex["purchaseCount"], 2);
  EXPECT_EQ(apex["lastPurchaseDate"], "2026-05-03");
  EXPECT_DOUBLE_EQ(apex["totalBusinessValue"].get<double>(), 200);
  // 60 left on grns[0] after the payment of 40, plus the untouched 100 of grns[2].
  EXPECT_DOUBLE_EQ(apex["pendingDues"].get<double>(), 160);

  // Writes no command makes today, each kept all the same: a GRN moved to another supplier,
  // re-dated and re-totalled, a payment moved and one removed, credit applied and removed, a GRN
  // removed. After each, the figures are those of every GRN.
  const std::vector<std::string> writes = {
      "UPDATE purchases SET supplier_id = '" + b + "' WHERE id = '" + grns[2] + "'",
      "UPDATE purchases SET invoice_date = '2026-04-01', total_amount = 120.5 WHERE id = '" +
          grns[2] + "'",
      "UPDATE purchase_payments SET purchase_id = '" + grns[2] + "' WHERE purchase_id = '" +
          grns[0] + "'",
      "UPDATE purchase_payments SET amount = 120.495 WHERE purchase_id = '" + grns[2] + "'",
      "INSERT INTO supplier_credits (id, supplier_id, source_type, original_amount, "
      "remaining_amount, status) VALUES ('c1', '" +
          a + "', 'manual', 50, 20, 'partially_used')",
      "INSERT INTO supplier_credit_applications (id, credit_id, purchase_id, amount) VALUES "
      "('ca1', 'c1', '" +
          grns[0] + "', 30)",
      "UPDATE supplier_credit_applications SET amount = 100 WHERE id = 'ca1'",
      "DELETE FROM supplier_credit_applications WHERE id = 'ca1'",
      "DELETE FROM purchase_payments WHERE purchase_id = '" + grns[1] + "'",
      "UPDATE purchases SET is_void = 0 WHERE id = '" + grns[3] + "'",
      "UPDATE purchases SET supplier_id = NULL WHERE id = '" + grns[1] + "'",
      "DELETE FROM purchase_items WHERE purchase_id = '" + grns[3] + "'",
      "DELETE FROM purchases WHERE id = '" + grns[3] + "'",
  };
  // The writes build on one another, so their order matters. After the fourth, grns[2] is
  // Beacon's, totals 120.5 and has 120.495 paid; the 0.005 left is within 0.009, so it owes
  // nothing. Credit then takes grns[0] from 100 owed to 70, to 0, and back to 100 when it is
  // removed. As this SQL passes through no command, figures updated by the commands alone would
  // fall behind here.
  for (const std::string& sql : writes) {
    SCOPED_TRACE(sql);
    {
      auto conn = app.pool().acquire();
      // Lets rows be changed or deleted without the foreign key checks getting in the way. The
      // setting belongs to the connection, which is why it is turned on again before the
      // connection goes back to the pool.
      conn->execute("PRAGMA foreign_keys = OFF");
      conn->execute(sql);
      conn->execute("PRAGMA foreign_keys = ON");
    }
    EXPECT_EQ(directory_figures(app), figures_from_every_grn(*app.pool().acquire()));
  }
}

TEST(Suppliers, TheKeptFiguresOfAYearAreThoseOfEveryGrn) {
  TestApp::Options opts;
  opts.db_path = kalvix::testing::small_clinic_db();
  TestApp app(opts);
  auto every = figures_from_every_grn(*app.pool().acquire());
  // Guards against an empty database, where two empty lists would agree and prove nothing.
  EXPECT_GT(every.size(), 3u);
  EXPECT_EQ(directory_figures(app), every);
}

// A phone as typed, and what is stored (null: refused with the text, nothing written).
TEST(Suppliers, APhoneIsKeptAsItsDigitsAndOneTurnedIntoANumberIsRefused) {
  // One phone and its outcome. A null refusal means the save succeeds; a null stored value then
  // means that a blank phone is kept as null.
  struct Case {
    const char* typed;
    Json stored;
    const char* refusal;
  };
  // The +91 prefix is dropped, but the leading 0 of an area code stays, making 11 digits. Dots
  // between groups of digits are separators, while a trailing ".0" marks a number and is refused.
  // Scientific notation has already lost digits: 9.84001E+09 can only be read as 9840010000.
  const Case cases[] = {
      {"+91 98400 55555", "9840055555", nullptr},
      {" +91-98400-55555 ", "9840055555", nullptr},
      {"+919840055555", "9840055555", nullptr},
      {"98400 55555", "9840055555", nullptr},
      {"(044) 2345 6789", "04423456789", nullptr},
      {"984.005.5555", "9840055555", nullptr},
      {"   ", nullptr, nullptr},
      {"9.84001E+09", nullptr,
       "Phone 9.84001E+09 is in scientific notation; enter the phone number's digits"},
      {"9840055555.0", nullptr,
       "Phone 9840055555.0 has a decimal point; enter the phone number's digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new app for each case, so that the count of zero suppliers after a refusal speaks for that
    // case alone.
    TestApp app;
    const Json args = {{"name", "Medline"}, {"phone", c.typed}};
    if (c.refusal) {
      EXPECT_EQ(app.invoke_error("save_supplier", args), c.refusal);
      EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM suppliers"), 0);
      // Nor does an edit overwrite a good phone with it.
      const Json kept =
          app.invoke("save_supplier", {{"name", "Medline"}, {"phone", "98450 00000"}});
      EXPECT_EQ(app.invoke_error("save_supplier",
                                 {{"id", kept["id"]}, {"name", "Medline"}, {"phone", c.typed}}),
                c.refusal);
      EXPECT_EQ(directory(app, "Medline")[0]["phone"], "9845000000");
      // Nothing was saved under this phone, so the checks on the stored value do not apply.
      continue;
    }
    const Json saved = app.invoke("save_supplier", args);
    EXPECT_EQ(saved["phone"], c.stored);
    // An edit keeps the same rule.
    const Json edited =
        app.invoke("save_supplier", {{"id", saved["id"]}, {"name", "Medline"}, {"phone", c.typed}});
    EXPECT_EQ(edited["phone"], c.stored);
  }
}

TEST(Suppliers, SaveAndDelete) {
  TestApp app;
  // A null id creates a supplier. The name is trimmed and a blank phone becomes null.
  auto saved = app.invoke("save_supplier", {{"id", nullptr},
                                            {"name", "  Medline  "},
                                            {"phone", "  "},
                                            {"address", " 4 Park St \n Kolkata "},
                                            {"userId", "single-user"}});
  std::string id = saved["id"];
  EXPECT_EQ(saved["name"], "Medline");
  EXPECT_TRUE(saved["phone"].is_null());
  // The address is trimmed at its two ends only; the spaces around the inner line break stay.
  EXPECT_EQ(saved["address"], "4 Park St \n Kolkata");
  // A second supplier of the same name is a second supplier.
  EXPECT_NE(app.invoke("save_supplier", {{"name", "Medline"}})["id"], id);
  EXPECT_EQ(app.invoke_error("save_supplier", {{"name", "   "}}), "Supplier name is required.");
  // An id that matches no supplier is not turned into a new one; the count below stays at the two
  // Medlines.
  EXPECT_EQ(app.invoke_error("save_supplier", {{"id", "nope"}, {"name", "Ghost"}}),
            "Saved supplier could not be reloaded.");
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM suppliers"), 2);

  // An edit answers the supplier with its current purchase figures.
  auto p = make_product(app, "P");
  receive(app, id, {grn_line(p, "B", 1, 250)}, 250);
  auto edited = app.invoke("save_supplier",
                           {{"id", id}, {"name", "Medline Pharma"}, {"phone", "98450 00000"}});
  EXPECT_EQ(edited["purchaseCount"], 1);
  EXPECT_DOUBLE_EQ(edited["totalBusinessValue"].get<double>(), 250);
  EXPECT_DOUBLE_EQ(edited["pendingDues"].get<double>(), 250);
  // The edit left the address out and so cleared it: a save replaces the whole record, and a
  // caller must send back the fields it wants to keep.
  EXPECT_TRUE(edited["address"].is_null());
  // Creating a supplier leaves this column null; of the two rows, just the edited one has it set.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM suppliers WHERE updated_at IS NOT NULL"), 1);
  // Two creations and one edit. The refused saves leave no audit event.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM audit_events WHERE entity = 'suppliers'"), 3);

  EXPECT_EQ(app.invoke_error("delete_supplier", {{"id", id}}),
            "This supplier already has purchases and cannot be deleted.");
  // Deleting an id that does not exist is not an error.
  EXPECT_TRUE(app.invoke("delete_supplier", {{"id", "nope"}, {"userId", "single-user"}}).is_null());
  // A supplier with an order but no purchases gets past the check on purchases, and the order's
  // foreign key is what stops the deletion. The database's own message then reaches the caller.
  std::string ordered = make_supplier(app, "Ordered From");
  {
    auto conn = app.pool().acquire();
    conn->execute(
        "INSERT INTO supplier_orders (id, supplier_id, order_type, communication_mode, "
        "informed_by_user_id, informed_by_name, contacted_at) "
        "VALUES ('o1', ?1, 'stock', 'phone', 'u', 'Owner', '2026-05-01')",
        {ordered});
  }
  EXPECT_EQ(app.invoke_error("delete_supplier", {{"id", ordered}}),
            "FOREIGN KEY constraint failed");
  std::string unused = make_supplier(app, "Unused");
  EXPECT_TRUE(app.invoke("delete_supplier", {{"id", unused}}).is_null());
  // Left are the renamed Medline Pharma, the second Medline and Ordered From; the refused
  // deletions removed nothing.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM suppliers"), 3);
}

}  // namespace
