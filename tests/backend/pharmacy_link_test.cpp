// Dispense links: a pharmacy sale reference recorded against a visit or an admission.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Entries in `extra` are written last, so they can add an optional key such as `invoiceId` or
// replace a default: passing `{"patientId", "ghost"}` overrides `pat-1`.
Json link(const std::string& type, const std::string& source, const std::string& reference,
          Json extra = Json::object()) {
  Json args = {{"patientId", "pat-1"},
               {"sourceType", type},
               {"sourceId", source},
               {"pharmacySaleReference", reference}};
  for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
  return args;
}

class PharmacyLinks : public ::testing::Test {
 protected:
  // Links carry foreign keys, so `pat-1` and `inv-1` must exist before a test can store a link
  // that names them.
  void SetUp() override {
    auto conn = app.pool().acquire();
    conn->execute(
        "INSERT INTO patients (id, mrn, name, legal_name, phone) "
        "VALUES ('pat-1', 'P-000001', 'Asha', 'Asha', '98')");
    conn->execute(
        "INSERT INTO invoices (id, invoice_number, patient_id, source_type) "
        "VALUES ('inv-1', 'RPN/2026/12/0001', 'pat-1', 'OP')");
  }
  TestApp app;
};

TEST_F(PharmacyLinks, LinkAnswersTheStoredRow) {
  // Only the sale reference is trimmed; the padding around the source id and the notes must come
  // back unchanged.
  Json a =
      app.invoke("link_pharmacy_dispense", link("OP", " visit-1 ", "  PRM/2026/12/0007 ",
                                                {{"invoiceId", "inv-1"}, {"notes", " as sent "}}));
  EXPECT_EQ(a["patientId"], "pat-1");
  EXPECT_EQ(a["sourceType"], "OP");
  EXPECT_EQ(a["sourceId"], " visit-1 ");
  EXPECT_EQ(a["pharmacySaleReference"], "PRM/2026/12/0007");
  EXPECT_EQ(a["invoiceId"], "inv-1");
  EXPECT_EQ(a["notes"], " as sent ");
  // The time differs on each run, so only its length is checked; 24 characters fits a form like
  // 2026-12-01T10:20:30.123Z.
  EXPECT_EQ(a["linkedAt"].get<std::string>().size(), 24u);
  // The vector comparison is order-sensitive, so this also pins the key order of the answer, which
  // is not alphabetical.
  std::vector<std::string> keys;
  for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "patientId", "sourceType", "sourceId",
                                      "pharmacySaleReference", "invoiceId", "notes", "linkedAt"}));

  // Omitted optional fields come back as null, while empty notes stay an empty string. Linking R1
  // to adm-1 a second time is accepted.
  Json b = app.invoke("link_pharmacy_dispense", link("IP", "adm-1", "R1"));
  EXPECT_TRUE(b["invoiceId"].is_null());
  EXPECT_TRUE(b["notes"].is_null());
  Json empty_notes =
      app.invoke("link_pharmacy_dispense", link("IP", "adm-1", "R1", {{"notes", ""}}));
  EXPECT_EQ(empty_notes["notes"], "");
}

TEST_F(PharmacyLinks, Refusals) {
  struct Case {
    Json args;
    std::string error;
  };
  // The source type is matched exactly, with no trimming or case folding. An empty `invoiceId` is
  // not treated as absent, so it fails the foreign key. The last case builds its arguments by hand
  // because `link()` always sets the reference.
  const Case cases[] = {
      {link("op", "v", "R"), "Invalid source_type 'op', expected one of [\"OP\", \"IP\"]"},
      {link(" OP", "v", "R"), "Invalid source_type ' OP', expected one of [\"OP\", \"IP\"]"},
      {link("OP", "v", " \t "), "pharmacy_sale_reference is required"},
      {link("OP", "v", "R", {{"patientId", "ghost"}}), "FOREIGN KEY constraint failed"},
      {link("OP", "v", "R", {{"invoiceId", ""}}), "FOREIGN KEY constraint failed"},
      {Json{{"patientId", "pat-1"}, {"sourceType", "OP"}, {"sourceId", "v"}},
       "invalid args `pharmacySaleReference` for command `link_pharmacy_dispense`: command "
       "link_pharmacy_dispense missing required key pharmacySaleReference"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.invoke_error("link_pharmacy_dispense", c.args), c.error) << c.args.dump();
  }
  // No refused call may leave a row behind, including those that fail at the insert.
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT COUNT(*) FROM pharmacy_dispense_links").as_int(),
            0);
}

// A huge source type is quoted by its start only, not echoed whole.
TEST_F(PharmacyLinks, ARefusalQuotesOnlyTheStartOfAHugeText) {
  // Of the 200000 characters, 80 are kept and one ellipsis marks the cut; the rest of the message
  // stays whole.
  EXPECT_EQ(app.invoke_error("link_pharmacy_dispense", link(std::string(200000, 'x'), "v", "R")),
            "Invalid source_type '" + std::string(80, 'x') + "\u2026" +
                R"(', expected one of ["OP", "IP"])");
}

TEST_F(PharmacyLinks, ListsOneSourceNewestFirst) {
  std::vector<std::string> ids;
  // The repeated R2 must give two separate rows. The calls run back to back, so the order must
  // hold even if their times are equal.
  for (const char* ref : {"R1", "R2", "R2"}) {
    ids.push_back(app.invoke("link_pharmacy_dispense", link("IP", "adm-1", ref))["id"]);
  }
  // This shares the source id but not the type, so it must stay out of the IP list.
  app.invoke("link_pharmacy_dispense", link("OP", "adm-1", "R9"));
  Json listed =
      app.invoke("list_pharmacy_dispense_links", {{"sourceType", "IP"}, {"sourceId", "adm-1"}});
  std::vector<std::string> got;
  for (const auto& l : listed) got.push_back(l["id"]);
  EXPECT_EQ(got, (std::vector<std::string>{ids[2], ids[1], ids[0]}));
  // Listing does not reject an unknown source type as linking does; it simply finds nothing.
  EXPECT_EQ(
      app.invoke("list_pharmacy_dispense_links", {{"sourceType", "XX"}, {"sourceId", "adm-1"}}),
      Json::array());
}

}  // namespace
