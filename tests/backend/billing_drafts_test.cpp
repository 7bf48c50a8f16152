// Billing drafts: saved, listed, reopened, turned into an invoice and deleted.
#include <gtest/gtest.h>

#include "billing_fixture.h"
#include "eventually.h"
#include "test_app.h"

namespace {

using kalvix::testing::BillingData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

// Runs the billing draft commands against a test application and checks both the answers and the
// rows left in billing_drafts. One fixture holds the application and the data helper built on it,
// so a draft saved by a command can be read or damaged directly with SQL. The first test follows a
// draft through saving, changing, billing and deleting; the others cover refused arguments, stored
// lines that cannot be read, and the order and length of the list.
class BillingDrafts : public ::testing::Test {
 protected:
  TestApp app;
  // Built from app, so it must stay declared after it: members are constructed in declaration
  // order and destroyed in reverse.
  BillingData data{app};

  // A null id asks for a new draft, an existing id rewrites that draft. The source id sent is
  // always null, so a test that needs one calls the command itself.
  Json save(const Json& id, const Json& patient, const std::string& type, const Json& items,
            double discount = 0, double tax = 0) {
    return app.invoke("save_billing_draft", {{"id", id},
                                             {"patientId", patient},
                                             {"sourceType", type},
                                             {"sourceId", nullptr},
                                             {"items", items},
                                             {"discountAmount", discount},
                                             {"taxAmount", tax}});
  }
};

TEST_F(BillingDrafts, RoundTripIntoAnInvoice) {
  std::string p = data.patient("Draft patient");
  std::string visit = data.closed_visit(p);
  Json items = Json::array({{{"description", "Consultation"}, {"quantity", 1}, {"unitPrice", 500}},
                            {{"description", ""}, {"quantity", 0}, {"unitPrice", 0}}});
  Json first = save(nullptr, p, "OP", items, 50, 0);
  // The least a draft may hold: no patient and no lines.
  Json second = save(nullptr, nullptr, "IP", Json::array());
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_EQ(first["items"], items);  // blank lines are kept as sent
  EXPECT_EQ(first["discountAmount"], 50.0);
  // Pins the exact stored text: keys in this order, and quantities and prices written as reals
  // even though 1, 500 and 0 were sent as integers.
  EXPECT_EQ(data.scalar("SELECT items_json FROM billing_drafts WHERE id = ?1",
                        {first["id"].get<std::string>()})
                .as_text(),
            R"([{"description":"Consultation","quantity":1.0,"unitPrice":500.0},)"
            R"({"description":"","quantity":0.0,"unitPrice":0.0}])");
  EXPECT_EQ(data.scalar("SELECT items_json FROM billing_drafts WHERE id = ?1",
                        {second["id"].get<std::string>()})
                .as_text(),
            "[]");

  // Reopened and changed: created stays, updated moves on, and it heads the list.
  ASSERT_TRUE(kalvix::testing::clock_passes(first["updatedAt"].get<std::string>()));
  // Sending the first draft's id updates its row instead of adding one, which is why the list
  // below still holds two drafts.
  Json changed = app.invoke(
      "save_billing_draft",
      {{"id", first["id"]},
       {"patientId", p},
       {"sourceType", "OP"},
       {"sourceId", visit},
       {"items",
        Json::array({{{"description", "Consultation"}, {"quantity", 1.5}, {"unitPrice", 400}}})},
       {"discountAmount", 0},
       {"taxAmount", 18}});
  EXPECT_EQ(changed["createdAt"], first["createdAt"]);
  // Comparing the stamps as text is enough, since timestamps of one fixed-width layout sort in
  // time order.
  EXPECT_GT(changed["updatedAt"].get<std::string>(), first["updatedAt"].get<std::string>());
  EXPECT_EQ(changed["sourceId"], visit);
  Json list = app.invoke("list_billing_drafts");
  ASSERT_EQ(list.size(), 2u);
  // The whole draft is compared, so the list must give the same fields and lines as the save did.
  EXPECT_EQ(list[0], changed);

  // The page sends the draft to create_invoice, then deletes it.
  Json inv = app.invoke("create_invoice", {{"patientId", changed["patientId"]},
                                           {"sourceType", changed["sourceType"]},
                                           {"sourceId", changed["sourceId"]},
                                           {"items", changed["items"]},
                                           {"discountAmount", changed["discountAmount"]},
                                           {"taxAmount", changed["taxAmount"]}});
  // One line of 1.5 x 400 gives 600.
  EXPECT_EQ(inv["invoice"]["grossAmount"], 600.0);
  // 600 less no discount plus 18 tax gives 618.
  EXPECT_EQ(inv["invoice"]["netAmount"], 618.0);
  EXPECT_EQ(app.invoke("delete_billing_draft", {{"id", changed["id"]}}), Json(nullptr));
  // Deleting a draft that is already gone answers null again, not an error, so a repeated delete
  // does no harm.
  EXPECT_EQ(app.invoke("delete_billing_draft", {{"id", changed["id"]}}), Json(nullptr));
  EXPECT_EQ(app.invoke("list_billing_drafts").size(), 1u);
}

// A huge source type is quoted by its start only, not echoed whole.
TEST_F(BillingDrafts, ARefusalQuotesOnlyTheStartOfAHugeText) {
  EXPECT_EQ(app.invoke_error("save_billing_draft", {{"id", nullptr},
                                                    {"patientId", nullptr},
                                                    {"sourceType", std::string(200000, 'x')},
                                                    {"sourceId", nullptr},
                                                    {"items", Json::array()},
                                                    {"discountAmount", 0},
                                                    {"taxAmount", 0}}),
            "Invalid source_type '" + std::string(80, 'x') + "\u2026" +
                R"(', expected one of ["OP", "IP"])");
}

TEST_F(BillingDrafts, RefusalsAndDamagedLines) {
  // LAB is a valid source for an invoice but not for a draft, which takes OP and IP only.
  EXPECT_EQ(app.invoke_error("save_billing_draft", {{"id", nullptr},
                                                    {"patientId", nullptr},
                                                    {"sourceType", "LAB"},
                                                    {"sourceId", nullptr},
                                                    {"items", Json::array()},
                                                    {"discountAmount", 0},
                                                    {"taxAmount", 0}}),
            R"(Invalid source_type 'LAB', expected one of ["OP", "IP"])");
  // Unlike create_invoice, which takes null for the discount and stores 0, a draft needs a number
  // here.
  EXPECT_EQ(app.invoke_error("save_billing_draft", {{"id", nullptr},
                                                    {"patientId", nullptr},
                                                    {"sourceType", "OP"},
                                                    {"sourceId", nullptr},
                                                    {"items", Json::array()},
                                                    {"discountAmount", nullptr},
                                                    {"taxAmount", 0}}),
            "invalid args `discountAmount` for command `save_billing_draft`: invalid type: null, "
            "expected f64");
  // An id that matches no row is refused; it is not used to create a draft under that id.
  EXPECT_EQ(app.invoke_error("save_billing_draft", {{"id", "no-such-draft"},
                                                    {"patientId", nullptr},
                                                    {"sourceType", "OP"},
                                                    {"sourceId", nullptr},
                                                    {"items", Json::array()},
                                                    {"discountAmount", 0},
                                                    {"taxAmount", 0}}),
            "no rows returned by a query that expected to return at least one row");
  // None of the three refusals above left a row behind.
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM billing_drafts").as_int(), 0);

  // Stored lines that do not read as lines give a draft without lines, not an error.
  for (const char* text : {R"([{"description":"A","quantity":1.0}])", "not json", "{}",
                           R"([{"description":1,"quantity":1,"unitPrice":1}])"}) {
    // Each round inserts the same id 'd', so the row of the round before has to go first.
    data.exec("DELETE FROM billing_drafts");
    // Written past the command, which would have refused such lines or rewritten them in its own
    // form.
    data.exec("INSERT INTO billing_drafts (id, source_type, items_json) VALUES ('d', 'OP', ?1)",
              {text});
    // The four texts fail in different ways: a missing unitPrice, text that is not JSON, an object
    // in place of an array, and a description that is a number.
    EXPECT_EQ(app.invoke("list_billing_drafts")[0]["items"], Json::array()) << text;
  }
  data.exec("DELETE FROM billing_drafts");
  // An unknown field does not spoil a line: extra is dropped and the other three fields are read.
  data.exec("INSERT INTO billing_drafts (id, source_type, items_json) VALUES ('d', 'OP', ?1)",
            {R"([{"description":"A","quantity":2,"unitPrice":3.5,"extra":true}])"});
  EXPECT_EQ(app.invoke("list_billing_drafts")[0]["items"],
            Json::array({{{"description", "A"}, {"quantity", 2.0}, {"unitPrice", 3.5}}}));

  // 120 drafts: the 100 most recently updated.
  data.exec(
      "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 120) "
      "INSERT INTO billing_drafts (id, source_type, items_json, updated_at) "
      "SELECT 'bulk-' || k, 'OP', '[]', printf('2026-03-01T00:%02d:%02d.000Z', k / 60, k % 60) "
      "FROM n");
  // The table now holds 121 rows, the 120 bulk ones and 'd' from the step above, so the cap has to
  // drop 21 of them.
  Json list = app.invoke("list_billing_drafts");
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[0]["id"], "d");
  EXPECT_EQ(list[1]["id"], "bulk-120");
  // Row 'd' takes the first place, leaving 99 for the bulk rows: 120 down to 22.
  EXPECT_EQ(list[99]["id"], "bulk-22");
}

}  // namespace
