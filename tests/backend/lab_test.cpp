// The lab: its test catalogue, placing and billing orders, reading a test with its order, the
// work list, result entry and finalisation, and billing an order again after a void.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "diagnostics_fixture.h"
#include "support/periods.h"
#include "support/time.h"
#include "test_app.h"

namespace {

using kalvix::testing::DiagnosticsData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

// Drives the lab commands through a TestApp and checks their answers, their refusal texts and the
// rows they leave behind. A test usually places an order through the shared fixture, takes report
// ids from the answer and passes them to later commands, so the steps inside a test depend on
// their order. SQL is used where a command's answer can't show the stored value, or to plant rows
// that the commands would not create. GoogleTest builds a new fixture for each test, and the exact
// row counts and the first bill number rely on starting from a new app.
std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Keeps the order of the bundle, so comparing the result checks how the tests are ranked as well
// as which ones are there.
std::vector<std::string> names_of(const Json& detail) {
  std::vector<std::string> names;
  for (const auto& e : detail["bundleReports"]) names.push_back(e["report"]["templateName"]);
  return names;
}

// Unit and range are Json so that a caller can send null and "" as different values; the create
// test checks that both are stored as they came.
Json field(const std::string& name, const Json& unit, const Json& range,
           const std::string& type = "numeric") {
  return {{"fieldName", name}, {"unit", unit}, {"referenceRange", range}, {"fieldType", type}};
}

class Lab : public ::testing::Test {
 protected:
  // Must stay above data: members are built in the order they are declared, and data is
  // constructed from app.
  TestApp app;
  DiagnosticsData data{app};

  Json create(const std::string& name, const Json& fields, double price = 0,
              const Json& category = nullptr) {
    return app.invoke(
        "create_lab_template",
        {{"name", name}, {"category", category}, {"defaultPrice", price}, {"fields", fields}});
  }
  // Name and price are Json here, unlike in create, so that a case can send a value of the wrong
  // type, such as the string "10" for the price.
  std::string create_error(const Json& name, const Json& fields, const Json& price = 0) {
    return app.invoke_error(
        "create_lab_template",
        {{"name", name}, {"category", nullptr}, {"defaultPrice", price}, {"fields", fields}});
  }
  // Sums three row counts in one query. Counts can't be negative, so a result of 0 proves that the
  // three tables are all empty; it suits only a test that has placed no successful order yet.
  std::int64_t rows_written() {
    return data.count(
        "SELECT (SELECT COUNT(*) FROM lab_reports) + (SELECT COUNT(*) FROM "
        "invoices) + (SELECT COUNT(*) FROM lab_report_fields)");
  }
};

TEST_F(Lab, CatalogueListAndDetail) {
  Json list = app.invoke("list_lab_templates");
  // The size of the built-in catalogue. CreateTemplateRefusals compares against the same number,
  // so a change to the seeded tests has to be made in both places.
  ASSERT_EQ(list.size(), 53u);
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "name", "category", "reportType",
                                                        "isBuiltin", "defaultPrice"}));
  for (const auto& t : list) EXPECT_TRUE(t["isBuiltin"].get<bool>()) << t["name"];

  Json cbc = app.invoke("get_lab_template", {{"templateId", "lab_tmpl_cbc"}});
  EXPECT_EQ(keys_of(cbc), (std::vector<std::string>{"template", "fields"}));
  EXPECT_EQ(cbc["template"]["defaultPrice"], 300.0);
  EXPECT_EQ(keys_of(cbc["fields"][0]),
            (std::vector<std::string>{"id", "templateId", "sortOrder", "fieldName", "unit",
                                      "referenceRange", "fieldType"}));
  EXPECT_EQ(cbc["fields"][0]["referenceRange"], "Male 13.0–17.0; female 12.0–15.0");
  EXPECT_EQ(cbc["fields"][1]["referenceRange"], "4000-11000");
  // A test without parameters answers with an empty array, not null, so a reader can loop over it
  // without a special case.
  EXPECT_EQ(app.invoke("get_lab_template", {{"templateId", "lab_tmpl_urine_cs"}})["fields"],
            Json::array());
  EXPECT_EQ(app.invoke_error("get_lab_template", {{"templateId", "nope"}}),
            "Lab test template not found");

  // A custom test lists after every built-in one, even when its name sorts first.
  create("Aaa Panel", Json::array({field("A", nullptr, nullptr)}), 10, "Aaa");
  // The earlier list is a copy of an old answer, so it has to be fetched again to show the new
  // test.
  list = app.invoke("list_lab_templates");
  EXPECT_EQ(list.back()["name"], "Aaa Panel");
  EXPECT_FALSE(list.back()["isBuiltin"].get<bool>());
}

TEST_F(Lab, CreateTemplateRefusals) {
  // A valid parameter list, so that the cases using it can fail only on their name or price.
  const Json one = Json::array({field("Hb", "g/dL", "13-17")});
  struct Case {
    Json name;
    Json fields;
    Json price;
    std::string error;
  };
  // Some rows carry two faults to pin which one is reported. A blank name with no parameters gives
  // the name message, and a blank first parameter followed by one of type 'Numeric' gives the
  // parameter name message. The row " cbc " shows that blanks and ASCII case are ignored when
  // looking for a duplicate.
  const std::vector<Case> cases = {
      {"   ", Json::array(), 0, "Test name is required"},
      {"Panel", Json::array(), 0, "Add at least one parameter"},
      {"Panel", one, -0.01, "Default price must be 0 or more"},
      {"Panel",
       Json::array({field(" ", nullptr, nullptr), field("X", nullptr, nullptr, "Numeric")}), 0,
       "Every parameter needs a name"},
      {"Panel", Json::array({field("X", nullptr, nullptr, "Numeric")}), 0,
       "Invalid field_type 'Numeric'"},
      // A huge type is quoted by its start only, not echoed whole.
      {"Panel", Json::array({field("X", nullptr, nullptr, std::string(200000, 'x'))}), 0,
       "Invalid field_type '" + std::string(80, 'x') + "\u2026'"},
      {" cbc ", one, 0, "A lab test with this name already exists."},
      {"Panel", Json::array({{{"unit", "x"}, {"fieldType", "text"}}}), 0,
       "invalid args `fields` for command `create_lab_template`: missing field `fieldName`"},
      {"Panel", Json::array({"Hb"}), 0,
       "invalid args `fields` for command `create_lab_template`: invalid type: string \"Hb\", "
       "expected struct LabTemplateFieldInput"},
      {"Panel", one, "10",
       "invalid args `defaultPrice` for command `create_lab_template`: invalid type: string "
       "\"10\", expected f64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create_error(c.name, c.fields, c.price), c.error) << c.name << c.fields;
  }
  // Still the built-in count, so none of the refused cases left a template behind.
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM lab_test_templates"), 53);
}

TEST_F(Lab, CreateTemplateStoresAsSent) {
  Json d = create("  Lipid Extra ",
                  Json::array({field(" LDL ", " mg/dL ", "<100"),
                               field("HDL", nullptr, nullptr, "text"), field("Ratio", "", "")}),
                  -0.0, "");
  // The name loses its outer blanks, and so does the parameter name below, but the unit " mg/dL "
  // keeps them and an empty category stays "" instead of becoming null.
  EXPECT_EQ(d["template"]["name"], "Lipid Extra");
  EXPECT_EQ(d["template"]["category"], "");
  EXPECT_EQ(d["template"]["reportType"], "panel");
  // The price was sent as -0.0, which is not below zero and so is accepted. The two zeros compare
  // equal, so this line does not tell which sign is stored.
  EXPECT_EQ(d["template"]["defaultPrice"], 0.0);
  ASSERT_EQ(d["fields"].size(), 3u);
  EXPECT_EQ(d["fields"][0]["fieldName"], "LDL");
  EXPECT_EQ(d["fields"][0]["unit"], " mg/dL ");
  EXPECT_TRUE(d["fields"][1]["unit"].is_null());
  EXPECT_EQ(d["fields"][2]["referenceRange"], "");
  // Positions follow the order in which the parameters were sent, starting at 0.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d["fields"][i]["sortOrder"], i);
  // The fixed 7 at the start of the third group is the version digit of a version 7 UUID.
  EXPECT_TRUE(std::regex_match(d["template"]["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-"
                                          "[0-9a-f]{12}")));
  // The duplicate check folds ASCII letters only: a name differing from a built-in one in the
  // case of a Greek letter is another name.
  EXPECT_EQ(create_error("β-hcg", Json::array({field("b", nullptr, nullptr)})),
            "A lab test with this name already exists.");
  EXPECT_EQ(create("Β-HCG", Json::array({field("b", nullptr, nullptr)}))["template"]["name"],
            "Β-HCG");
}

TEST_F(Lab, PriceReferenceAndOrderEdits) {
  // Price.
  EXPECT_EQ(
      app.invoke_error("update_lab_template_price", {{"templateId", "nope"}, {"defaultPrice", 10}}),
      "Lab test template not found");
  EXPECT_EQ(app.invoke_error("update_lab_template_price",
                             {{"templateId", "lab_tmpl_cbc"}, {"defaultPrice", -1}}),
            "Default price must be 0 or more");
  Json d = app.invoke("update_lab_template_price",
                      {{"templateId", "lab_tmpl_cbc"}, {"defaultPrice", 350}});
  EXPECT_EQ(d["template"]["defaultPrice"], 350.0);
  // The two refused calls above must leave no event, so exactly one is expected for the single
  // accepted change.
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM audit_events WHERE entity = 'lab_test_templates' "
                       "AND action = 'price_change'"),
            1);

  // Reference ranges are stored exactly as sent; an unknown id is not an error.
  for (const Json& range : {Json(""), Json(nullptr), Json("12–16")}) {
    EXPECT_TRUE(app.invoke("update_template_field_reference",
                           {{"fieldId", "lab_fld_cbc_1"}, {"referenceRange", range}})
                    .is_null());
    // Read from the table because the command answers null whatever it stored. opt_text separates
    // a NULL, which gives nullopt, from an empty string.
    auto stored = data.scalar(
        "SELECT reference_range FROM lab_test_template_fields WHERE id = 'lab_fld_cbc_1'");
    EXPECT_EQ(stored.opt_text(), range.is_null()
                                     ? std::nullopt
                                     : std::optional<std::string>(range.get<std::string>()));
  }
  EXPECT_TRUE(
      app.invoke("update_template_field_reference", {{"fieldId", "nope"}, {"referenceRange", "x"}})
          .is_null());

  // Reorder: the same order renumbers a seeded panel from 0; any other set is refused.
  std::vector<std::string> ids;
  // The ids are taken in catalogue order, so sending them back unchanged tests renumbering alone,
  // before the rotated list below tests a real move.
  Json coag = app.invoke("get_lab_template", {{"templateId", "lab_tmpl_coag"}});
  for (const auto& f : coag["fields"]) ids.push_back(f["id"]);
  auto reorder = [&](const std::string& tmpl, const Json& list) {
    return Json{{"templateId", tmpl}, {"fieldIds", list}};
  };
  d = app.invoke("reorder_lab_template_fields", reorder("lab_tmpl_coag", ids));
  EXPECT_EQ(d["fields"][0]["sortOrder"], 0);
  EXPECT_EQ(d["fields"][2]["sortOrder"], 2);
  // Moves the last parameter to the front: positions 0, 1, 2 become the former 2, 0, 1.
  d = app.invoke("reorder_lab_template_fields",
                 reorder("lab_tmpl_coag", Json::array({ids[2], ids[0], ids[1]})));
  EXPECT_EQ(d["fields"][0]["id"], ids[2]);
  EXPECT_EQ(d["fields"][1]["id"], ids[0]);
  const std::string mismatch = "The parameter list does not match this lab test";
  EXPECT_EQ(
      app.invoke_error("reorder_lab_template_fields", reorder("lab_tmpl_coag", Json::array())),
      "A lab test must have at least one parameter");
  // The first list has the right length but repeats an id, so comparing lengths alone would let it
  // through. The second lacks one parameter and the third adds one from another test.
  for (const Json& list : {Json::array({ids[0], ids[0], ids[1]}), Json::array({ids[0], ids[1]}),
                           Json::array({ids[0], ids[1], ids[2], "lab_fld_cbc_1"})}) {
    EXPECT_EQ(app.invoke_error("reorder_lab_template_fields", reorder("lab_tmpl_coag", list)),
              mismatch);
  }
  // This test has no parameters, so no list of ids can match it: an empty list is refused with the
  // other message, and a filled one is a mismatch.
  EXPECT_EQ(app.invoke_error("reorder_lab_template_fields",
                             reorder("lab_tmpl_urine_cs", Json::array({"x"}))),
            mismatch);
  // An unknown test gets the mismatch message too, not "Lab test template not found" as in the
  // price and delete commands.
  EXPECT_EQ(app.invoke_error("reorder_lab_template_fields", reorder("nope", Json::array({"x"}))),
            mismatch);
}

TEST_F(Lab, DeleteOnlyUnusedCustomTests) {
  std::string p = data.patient("Meena");
  EXPECT_EQ(app.invoke_error("delete_lab_template", {{"templateId", "lab_tmpl_cbc"}}),
            "Built-in lab tests cannot be deleted.");
  EXPECT_EQ(app.invoke_error("delete_lab_template", {{"templateId", "nope"}}),
            "Lab test template not found");
  std::string used =
      create("Lipid Panel", Json::array({field("LDL", nullptr, nullptr)}))["template"]["id"];
  // The order is cancelled before the delete is tried, to show that a cancelled report still
  // counts as use and keeps its template from being removed.
  Json order = data.order_lab(p, Json::array({used}));
  app.invoke("cancel_lab_order", {{"reportId", order["report"]["id"]}});
  EXPECT_EQ(app.invoke_error("delete_lab_template", {{"templateId", used}}),
            "\"Lipid Panel\" has already been used in lab reports and cannot be deleted.");

  // Two parameters are given so that the count of 0 after the delete proves that more than one row
  // goes with the template.
  std::string unused =
      create("Zinc", Json::array({field("Zn", nullptr, nullptr),
                                  field("Cu", nullptr, nullptr)}))["template"]["id"];
  EXPECT_TRUE(app.invoke("delete_lab_template", {{"templateId", unused}}).is_null());
  EXPECT_EQ(
      data.count("SELECT COUNT(*) FROM lab_test_template_fields WHERE template_id = ?1", {unused}),
      0);
  EXPECT_EQ(app.invoke_error("get_lab_template", {{"templateId", unused}}),
            "Lab test template not found");
}

TEST_F(Lab, OrderPlacesOneBilledGroupInLabTestOrder) {
  std::string p = data.patient("Asha", "F", 34, "MRN-1");
  Json d = app.invoke(
      "order_lab_reports",
      data.order_args(
          p, Json::array({"lab_tmpl_urine_re", "lab_tmpl_lft", " lab_tmpl_cbc ", "lab_tmpl_lft"}),
          "2026-03-05", "  Dr. Rao ", "   "));
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"report", "fields", "bundleReports"}));
  EXPECT_EQ(keys_of(d["report"]),
            (std::vector<std::string>{"id",          "invoiceId",    "orderGroupId", "patientId",
                                      "patientName", "patientPhone", "patientAge",   "patientSex",
                                      "printMrn",    "templateName", "reportType",   "doctorName",
                                      "status",      "isVoid",       "voidedAt",     "notes",
                                      "collectedAt", "reportedAt",   "finalizedAt",  "createdAt",
                                      "orderDate"}));
  // Four ids were sent: the padded one is trimmed and the repeated LFT is dropped, which leaves
  // three. They come back in the lab's own order, although the urine test was sent first.
  EXPECT_EQ(names_of(d), (std::vector<std::string>{"CBC", "LFT", "Urine R/E"}));
  const Json& r = d["report"];
  EXPECT_EQ(r["templateName"], "CBC");
  EXPECT_EQ(r["status"], "ordered");
  EXPECT_EQ(r["doctorName"], "Dr. Rao");
  EXPECT_EQ(r["printMrn"], "MRN-1");  // blank override: the patient's own
  EXPECT_EQ(r["orderDate"], "2026-03-05");
  EXPECT_EQ(r["patientAge"], 34);
  EXPECT_EQ(r["patientSex"], "F");
  // The column itself stays NULL, so the MRN shown above is looked up from the patient when the
  // report is read and was not copied into the order.
  EXPECT_EQ(data.scalar("SELECT print_mrn IS NULL FROM lab_reports WHERE id = ?1",
                        {r["id"].get<std::string>()})
                .as_int(),
            1);
  // The top-level fields belong to the first test of the bundle, here the CBC; the other tests'
  // parameters are not mixed in.
  ASSERT_EQ(d["fields"].size(), 14u);
  EXPECT_TRUE(d["fields"][0]["value"].is_null());
  EXPECT_EQ(d["fields"][0]["referenceRange"], "Male 13.0–17.0; female 12.0–15.0");

  std::string invoice_id = r["invoiceId"];
  // The tests of one order share one bill, and the group takes the bill's id. The group id
  // outlives the bill: after a void it still ties the tests together, as the re-bill test checks.
  for (const auto& e : d["bundleReports"]) {
    EXPECT_EQ(e["report"]["invoiceId"], invoice_id);
    EXPECT_EQ(e["report"]["orderGroupId"], invoice_id);
  }
  Json inv = data.invoice(invoice_id);
  EXPECT_EQ(inv["invoice"]["sourceType"], "LAB");
  EXPECT_EQ(inv["invoice"]["sourceId"], r["id"]);
  // CBC 300, LFT 500 and urine 150 make 950. Billing the repeated LFT twice would give 1450.
  EXPECT_EQ(inv["invoice"]["grossAmount"], 950.0);
  EXPECT_EQ(inv["invoice"]["netAmount"], 950.0);
  EXPECT_EQ(inv["invoice"]["paymentStatus"], "pending");
  // Year and month come from the clock, so only their shape is checked. The counter must be 0001
  // because this is the first lab bill of a new app.
  EXPECT_TRUE(std::regex_match(inv["invoice"]["invoiceNumber"].get<std::string>(),
                               std::regex(R"(LAB/\d{4}/\d{2}/0001)")));
  ASSERT_EQ(inv["items"].size(), 3u);
  EXPECT_EQ(inv["items"][0]["description"], "CBC");
  EXPECT_EQ(inv["items"][2]["description"], "Urine R/E");
  EXPECT_EQ(inv["items"][2]["quantity"], 1.0);
  EXPECT_EQ(inv["items"][2]["unitPrice"], 150.0);
  // One event is written per test, not per order, so an order of three tests gives three.
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM audit_events WHERE entity = 'lab_reports' "
                       "AND action = 'insert'"),
            3);

  // A freetext test gets no parameters; the single-id command is the same order.
  Json culture = app.invoke("order_lab_report", {{"patientId", p},
                                                 {"templateId", "lab_tmpl_urine_cs"},
                                                 {"doctorName", nullptr},
                                                 {"printMrn", "OVR-9"},
                                                 {"orderDate", nullptr}});
  // The parameter list is empty because the culture has no template parameters to copy; its result
  // is entered as notes instead.
  EXPECT_EQ(culture["fields"], Json::array());
  EXPECT_EQ(culture["report"]["printMrn"], "OVR-9");
  EXPECT_EQ(culture["report"]["orderDate"],
            kalvix::support::format_date(kalvix::support::local_today()));
  EXPECT_TRUE(culture["report"]["doctorName"].is_null());
  EXPECT_EQ(culture["bundleReports"].size(), 1u);
}

TEST_F(Lab, OrderRefusalsWriteNothing) {
  std::string p = data.patient("Ravi");
  const std::string bad_date = "order_date must be in YYYY-MM-DD format";
  struct Case {
    Json ids;
    Json date;
    std::string error;
  };
  // The date has to be a real day in exactly the YYYY-MM-DD shape, so a leading blank is refused
  // and not trimmed. Ids are treated differently: blank ones are dropped first, so a list of
  // blanks counts as empty, while "nope" with a blank is still looked up. One unknown id refuses
  // the whole order, even next to a valid one.
  const std::vector<Case> cases = {
      {Json::array({"lab_tmpl_cbc"}), "2026-02-30", bad_date},
      {Json::array({"lab_tmpl_cbc"}), "2025-02-29", bad_date},
      {Json::array({"lab_tmpl_cbc"}), "05/01/2026", bad_date},
      {Json::array({"lab_tmpl_cbc"}), "2026-1-5", bad_date},
      {Json::array({"lab_tmpl_cbc"}), " 2026-01-05", bad_date},
      {Json::array({"lab_tmpl_cbc"}), "2026-01-05T00:00:00Z", bad_date},
      {Json::array(), "2026-13-01", bad_date},  // the date is looked at first
      {Json::array(), nullptr, "Select at least one lab test"},
      {Json::array({"  ", ""}), nullptr, "Select at least one lab test"},
      {Json::array({"lab_tmpl_cbc", "nope"}), nullptr, "Lab test template not found"},
      {Json::array({"nope", " "}), nullptr, "Lab test template not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.invoke_error("order_lab_reports", data.order_args(p, c.ids, c.date)), c.error)
        << c.ids << c.date;
  }
  // A patient id that names nobody fails on the bill's foreign key, and the whole order rolls
  // back together with its number.
  EXPECT_EQ(app.invoke_error("order_lab_reports",
                             data.order_args("nobody", Json::array({"lab_tmpl_cbc"}))),
            "FOREIGN KEY constraint failed");
  // Comes before the first successful order of this test, because any placed order would make the
  // sum positive.
  EXPECT_EQ(rows_written(), 0);
  // A LAB counter row may exist as long as it still stands at 1. A higher value would mean that a
  // refused order had used up a number and left a gap in the bill series.
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM counters WHERE counter_key LIKE 'LAB-%' "
                       "AND next_value > 1"),
            0);
  // Blank dates are today; a leap day of a leap year is a date.
  EXPECT_EQ(data.order_lab(p, Json::array({"lab_tmpl_cbc"}), "   ")["report"]["orderDate"],
            kalvix::support::format_date(kalvix::support::local_today()));
  EXPECT_EQ(data.order_lab(p, Json::array({"lab_tmpl_cbc"}), "2024-02-29")["report"]["orderDate"],
            "2024-02-29");
}

TEST_F(Lab, CustomTestsRankByNameAndIdRules) {
  std::string p = data.patient("Kiran");
  auto make = [&](const std::string& name) {
    return create(name, Json::array({field("x", nullptr, nullptr)}))["template"]["id"]
        .get<std::string>();
  };
  std::string zinc = make("zinc");
  std::string urine = make("Urine culture");
  std::string amylase = make("Amylase");
  // The catalogue refuses a second "cbc", but an older one may carry blanks and capitals.
  data.exec(
      "INSERT INTO lab_test_templates (id, name, report_type, default_price) "
      "VALUES ('old_cbc', ' Cbc ', 'freetext', 10)");
  std::string cbc = "old_cbc";
  // Sent in a mixed order to show the ranking. " Cbc " takes the place of the built-in CBC by its
  // name, although its id differs, and RFT follows. Amylase and zinc come next by name. "Urine
  // culture" would precede "zinc" in plain name order, but urine tests go last.
  Json d = data.order_lab(p, Json::array({urine, zinc, "lab_tmpl_rft", cbc, amylase}));
  EXPECT_EQ(names_of(d),
            (std::vector<std::string>{" Cbc ", "RFT", "Amylase", "zinc", "Urine culture"}));
  // Whichever test is asked for, the bundle is the same and the bill's source is the first.
  Json z = data.report(DiagnosticsData::test_id(d, "zinc"));
  // The report follows the id that was asked for, while the bundle keeps its order, so the first
  // bundle entry need not be the report on top.
  EXPECT_EQ(z["report"]["templateName"], "zinc");
  EXPECT_EQ(names_of(z), names_of(d));
  EXPECT_EQ(data.invoice(d["report"]["invoiceId"])["invoice"]["sourceId"], d["report"]["id"]);
}

TEST_F(Lab, ReadingLegacyRowsAndTheWorkList) {
  std::string p = data.patient("Leela", "F", 40, "MRN-7");
  // A row from before order groups, dates and overrides: its own group, the date of its
  // creation, the patient's MRN.
  data.exec(
      "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
      "print_mrn, created_at) VALUES ('legacy', ?1, 'lab_tmpl_rft', 'RFT', 'panel', '', "
      "'2025-01-02T10:00:00.000Z')",
      {p});
  Json legacy = data.report("legacy");
  EXPECT_EQ(legacy["report"]["orderDate"], "2025-01-02");
  // The row holds an empty string, not NULL, so an empty override has to fall back to the
  // patient's MRN as well.
  EXPECT_EQ(legacy["report"]["printMrn"], "MRN-7");
  EXPECT_EQ(legacy["report"]["orderGroupId"], "legacy");
  EXPECT_EQ(legacy["bundleReports"].size(), 1u);
  EXPECT_EQ(app.invoke_error("get_lab_report", {{"reportId", "nope"}}), "Lab report not found");

  std::string q = data.patient("Other");
  Json a = data.order_lab(p, Json::array({"lab_tmpl_cbc", "lab_tmpl_lft"}));
  Json b = data.order_lab(q, Json::array({"lab_tmpl_rft"}));
  std::string lft = DiagnosticsData::test_id(a, "LFT");
  app.invoke("finalize_lab_report", {{"reportId", b["report"]["id"]}});
  app.invoke("cancel_lab_test", {{"reportId", lft}});

  // Returns the template names in the order of the answer, so the comparisons below also fix the
  // sorting. Patient and status may each be null, which leaves that filter out.
  auto list = [&](const Json& patient, const Json& status) {
    std::vector<std::string> names;
    for (const auto& r :
         app.invoke("list_lab_reports", {{"patientId", patient}, {"status", status}})) {
      names.push_back(r["templateName"]);
    }
    return names;
  };
  // The legacy RFT, the CBC and LFT of the first order and the RFT of the second make four; the
  // cancelled LFT is included when no status is asked for.
  EXPECT_EQ(list(nullptr, nullptr).size(), 4u);
  EXPECT_EQ(list(nullptr, "final"), (std::vector<std::string>{"RFT"}));
  // A cancelled test keeps its stored status "ordered", so "void" has to look at the void mark,
  // and the "ordered" list below has to leave such tests out.
  EXPECT_EQ(list(nullptr, "void"), (std::vector<std::string>{"LFT"}));
  // This RFT is the legacy row. The one ordered for the other patient was finalised above, so it
  // no longer matches.
  EXPECT_EQ(list(nullptr, "ordered"), (std::vector<std::string>{"CBC", "RFT"}));
  EXPECT_EQ(list(p, "ordered"), (std::vector<std::string>{"CBC", "RFT"}));
  EXPECT_EQ(list(q, nullptr), (std::vector<std::string>{"RFT"}));
  EXPECT_EQ(list(nullptr, "nonsense").size(), 0u);

  // A cancelled test stays in its order's bundle.
  Json after = data.report(a["report"]["id"]);
  ASSERT_EQ(after["bundleReports"].size(), 2u);
  EXPECT_TRUE(after["bundleReports"][1]["report"]["isVoid"].get<bool>());

  // The list stops at the newest 250.
  for (int i = 0; i < 300; ++i) {
    // These rows are older than the four already there, so with 304 in total the cap drops some of
    // these and the recent ones stay in front. They share one creation time, so no order among
    // them is checked.
    data.exec(
        "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
        "order_date, created_at) VALUES (?1, ?2, 'lab_tmpl_cbc', 'CBC', 'panel', "
        "'2020-01-01', ?3)",
        {"bulk-" + std::to_string(i), q, "2020-01-01T00:00:00.000Z"});
  }
  Json all = app.invoke("list_lab_reports", {{"patientId", nullptr}, {"status", nullptr}});
  ASSERT_EQ(all.size(), 250u);
  EXPECT_EQ(all[0]["templateName"], "RFT");  // the newest first
}

TEST_F(Lab, ResultEntryTouchesOnlyItsOwnReport) {
  std::string p = data.patient("Sita", "F", 28);
  // Two orders of the same test, so that both hold a Hb parameter copied from the same catalogue
  // row. A change that reaches the wrong report would then be visible.
  Json a = data.order_lab(p, Json::array({"lab_tmpl_cbc"}));
  Json b = data.order_lab(p, Json::array({"lab_tmpl_cbc"}));
  std::string a_id = a["report"]["id"];
  std::string b_id = b["report"]["id"];
  std::string a_hb = a["fields"][0]["id"];
  std::string a_wbc = a["fields"][1]["id"];
  std::string b_hb = b["fields"][0]["id"];
  auto save = [&](const std::string& report, const Json& fields) {
    return Json{{"reportId", report}, {"fields", fields}};
  };
  auto input = [](const std::string& id, const Json& value, const Json& range) {
    return Json{{"id", id}, {"value", value}, {"referenceRange", range}};
  };

  // Two values with their ranges: the test moves on and the ranges become catalogue defaults.
  Json d = app.invoke("save_lab_report_fields",
                      save(a_id, Json::array({input(a_hb, "11.5", "Female 12–15"),
                                              input(a_wbc, "12000", "4000-11000")})));
  EXPECT_EQ(d["report"]["status"], "in_progress");
  EXPECT_EQ(d["fields"][0]["value"], "11.5");
  EXPECT_EQ(d["fields"][0]["referenceRange"], "Female 12–15");
  // The range sent with the result was also written back to the catalogue, which is why later
  // steps read this row again to see whether it moved.
  EXPECT_EQ(data.scalar("SELECT reference_range FROM lab_test_template_fields "
                        "WHERE id = 'lab_fld_cbc_1'")
                .as_text(),
            "Female 12–15");

  // Another report's parameter sent with this report: nothing of the other report changes. With
  // a range it is refused, and the whole save rolls back.
  auto b_value = [&] {
    // Reads the stored value each time it is called, so one lambda can be used after each attempt.
    // nullopt means that no result has been entered.
    return data.scalar("SELECT value FROM lab_report_fields WHERE id = ?1", {b_hb}).opt_text();
  };
  app.invoke("save_lab_report_fields", save(a_id, Json::array({input(b_hb, "99", nullptr)})));
  EXPECT_EQ(b_value(), std::nullopt);
  EXPECT_EQ(app.invoke_error(
                "save_lab_report_fields",
                save(a_id, Json::array({input(a_hb, "10", nullptr), input(b_hb, "99", "x")}))),
            "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(b_value(), std::nullopt);
  // The refused save held a valid "10" for this parameter ahead of the foreign one. Finding 11.5
  // shows that the valid part was undone too.
  EXPECT_EQ(data.report(a_id)["fields"][0]["value"], "11.5");

  // A report that does not exist: refused before anything is written.
  EXPECT_EQ(app.invoke_error("save_lab_report_fields",
                             save("nope", Json::array({input(b_hb, "99", "x")}))),
            "Lab report not found");
  EXPECT_EQ(b_value(), std::nullopt);
  // Neither the saves sent under the first report nor the one sent under an unknown report may
  // move the second test on from "ordered".
  EXPECT_EQ(data.report(b_id)["report"]["status"], "ordered");

  // A null range clears the test's range and leaves the catalogue alone; an empty list only
  // moves an ordered test on.
  d = app.invoke("save_lab_report_fields", save(a_id, Json::array({input(a_hb, "11.5", nullptr)})));
  EXPECT_TRUE(d["fields"][0]["referenceRange"].is_null());
  EXPECT_EQ(data.scalar("SELECT reference_range FROM lab_test_template_fields "
                        "WHERE id = 'lab_fld_cbc_1'")
                .as_text(),
            "Female 12–15");
  // Until here the second report was untouched, so an empty save is enough to take it from
  // "ordered" to "in_progress".
  EXPECT_EQ(app.invoke("save_lab_report_fields", save(b_id, Json::array()))["report"]["status"],
            "in_progress");
  // A parameter without its catalogue link changes only the test.
  data.exec("UPDATE lab_report_fields SET template_field_id = NULL WHERE id = ?1", {b_hb});
  // With the link gone there is no catalogue row to carry "Local" to, and the save must still
  // succeed, unlike the one for another report's parameter.
  app.invoke("save_lab_report_fields", save(b_id, Json::array({input(b_hb, "14", "Local")})));
  EXPECT_EQ(data.scalar("SELECT reference_range FROM lab_test_template_fields "
                        "WHERE id = 'lab_fld_cbc_1'")
                .as_text(),
            "Female 12–15");
  // A later order copies the range as the catalogue now holds it.
  EXPECT_EQ(data.order_lab(p, Json::array({"lab_tmpl_cbc"}))["fields"][0]["referenceRange"],
            "Female 12–15");
}

TEST_F(Lab, FinaliseAndNotes) {
  std::string p = data.patient("Uma");
  Json d = data.order_lab(p, Json::array({"lab_tmpl_cbc", "lab_tmpl_urine_cs", "lab_tmpl_lft"}));
  std::string cbc = d["report"]["id"];
  std::string culture = DiagnosticsData::test_id(d, "Urine C&S");
  std::string lft = DiagnosticsData::test_id(d, "LFT");

  // An ordered test with no results can be finalised; both instants are the same.
  Json f = app.invoke("finalize_lab_report", {{"reportId", cbc}});
  EXPECT_EQ(f["report"]["status"], "final");
  EXPECT_EQ(f["report"]["reportedAt"], f["report"]["finalizedAt"]);
  // Kept to compare after the correction below, which must not stamp the report with a new time.
  std::string finalized_at = f["report"]["finalizedAt"];
  EXPECT_EQ(app.invoke_error("finalize_lab_report", {{"reportId", cbc}}),
            "Lab report is already finalized");
  EXPECT_EQ(app.invoke_error("finalize_lab_report", {{"reportId", "nope"}}),
            "Lab report not found");
  // A final test can still be corrected; it stays final with its first instants.
  Json again = app.invoke(
      "save_lab_report_fields",
      {{"reportId", cbc},
       {"fields",
        Json::array(
            {{{"id", f["fields"][0]["id"]}, {"value", "13"}, {"referenceRange", nullptr}}})}});
  EXPECT_EQ(again["report"]["status"], "final");
  EXPECT_EQ(again["report"]["finalizedAt"], finalized_at);
  // The refused second attempt and the later correction add no finalise event, so the count stays
  // at one.
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM audit_events WHERE entity = 'lab_reports' "
                       "AND action = 'finalize'"),
            1);

  // Free text.
  Json n = app.invoke("save_lab_report_notes",
                      {{"reportId", culture}, {"notes", "E. coli\nSensitive: nitrofurantoin"}});
  EXPECT_EQ(n["report"]["notes"], "E. coli\nSensitive: nitrofurantoin");
  // Saving notes moves an ordered test on in the same way as saving results does.
  EXPECT_EQ(n["report"]["status"], "in_progress");
  EXPECT_EQ(app.invoke_error("save_lab_report_notes", {{"reportId", "nope"}, {"notes", "x"}}),
            "Lab report not found");

  // Cancelled tests: notes change nothing, finalising is refused unless already final.
  app.invoke("cancel_lab_test", {{"reportId", lft}});
  // The call succeeds and answers with the unchanged report, so a caller can't tell from an error
  // that the notes were not kept.
  Json cancelled = app.invoke("save_lab_report_notes", {{"reportId", lft}, {"notes", "late"}});
  EXPECT_TRUE(cancelled["report"]["notes"].is_null());
  EXPECT_EQ(cancelled["report"]["status"], "ordered");
  EXPECT_EQ(app.invoke_error("finalize_lab_report", {{"reportId", lft}}),
            "Cannot finalize a void lab order");
  // Marks a report that is already final as void straight in the table, so that both refusals
  // apply at once. The next call shows that "already finalized" is looked at before the void mark.
  data.exec("UPDATE lab_reports SET is_void = 1 WHERE id = ?1", {cbc});
  EXPECT_EQ(app.invoke_error("finalize_lab_report", {{"reportId", cbc}}),
            "Lab report is already finalized");
}

TEST_F(Lab, RebillAfterVoidMakesExactlyOneBill) {
  std::string p = data.patient("Nila");
  Json d = data.order_lab(p, Json::array({"lab_tmpl_urine_re", "lab_tmpl_cbc", "lab_tmpl_lft"}));
  std::string cbc = d["report"]["id"];
  std::string urine = DiagnosticsData::test_id(d, "Urine R/E");
  std::string lft = DiagnosticsData::test_id(d, "LFT");
  std::string first_bill = d["report"]["invoiceId"];

  EXPECT_EQ(app.invoke_error("rebill_lab_order", {{"reportId", cbc}}),
            "This lab order already has a bill");
  // Cancelled before the void, so the order goes into the re-bill with two live tests and one
  // cancelled test, and the new bill has something to leave out.
  app.invoke("cancel_lab_test", {{"reportId", lft}});
  data.pay(first_bill, 100, "Cash", nullptr, "part_payment");
  app.invoke("void_invoice", {{"invoiceId", first_bill}});
  // The tests stay one order without a bill.
  Json unbilled = data.report(urine);
  // Voiding clears the link to the bill but leaves the group id, which is the first bill's id.
  // That remaining id is what still joins the three tests.
  EXPECT_TRUE(unbilled["report"]["invoiceId"].is_null());
  EXPECT_EQ(unbilled["report"]["orderGroupId"], first_bill);
  EXPECT_EQ(unbilled["bundleReports"].size(), 3u);

  EXPECT_EQ(app.invoke_error("rebill_lab_order", {{"reportId", lft}}),
            "A cancelled lab order cannot be billed");
  EXPECT_EQ(app.invoke_error("rebill_lab_order", {{"reportId", "nope"}}), "Lab report not found");
  // Changed between the two bills so that the new total shows which price is used: 300 would be
  // the price when ordered, 320 is the price when re-billed.
  app.invoke("update_lab_template_price", {{"templateId", "lab_tmpl_cbc"}, {"defaultPrice", 320}});

  // Two re-bills at once: exactly one succeeds, the other finds the bill.
  std::vector<std::string> outcomes(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // i is captured by value because the loop goes on changing it while the thread runs. Each
    // thread writes only its own slot of outcomes, so no lock is needed.
    threads.emplace_back([&, i] {
      // The refusal arrives as an exception. It has to be caught here, since one that leaves a
      // thread's function ends the whole program.
      try {
        // The threads name different tests of the same order, so the second must be stopped by the
        // order's bill and not merely by a check on its own report.
        app.invoke("rebill_lab_order", {{"reportId", i == 0 ? urine : cbc}});
        outcomes[i] = "ok";
      } catch (const std::exception& e) {
        outcomes[i] = e.what();
      }
    });
  }
  // Both threads must be finished before outcomes is read, and a std::thread destroyed while still
  // joinable would terminate the program.
  for (auto& t : threads) t.join();
  // Either thread may win, so the results are compared without their order. A multiset keeps
  // repeats, so two successes would not pass for one.
  std::multiset<std::string> got(outcomes.begin(), outcomes.end());
  EXPECT_EQ(got, (std::multiset<std::string>{"ok", "This lab order already has a bill"}));
  // The voided first bill is still a row, so one successful re-bill makes two.
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM invoices WHERE source_type = 'LAB'"), 2);

  Json rebilled = data.report(urine);
  std::string new_bill = rebilled["report"]["invoiceId"];
  EXPECT_NE(new_bill, first_bill);
  // The group keeps the first bill's id even after the new bill, so group id and bill id are equal
  // only until a re-bill.
  EXPECT_EQ(rebilled["report"]["orderGroupId"], first_bill);
  Json inv = data.invoice(new_bill);
  EXPECT_EQ(inv["invoice"]["paymentStatus"], "pending");
  // The source is the first live test in lab order, the CBC, whichever of the two threads made the
  // bill.
  EXPECT_EQ(inv["invoice"]["sourceId"], cbc);
  // 320 for the CBC and 150 for the urine test give 470; the cancelled LFT is not charged.
  EXPECT_EQ(inv["invoice"]["grossAmount"], 470.0);  // today's CBC price and the urine test
  ASSERT_EQ(inv["items"].size(), 2u);
  EXPECT_EQ(inv["items"][0]["description"], "CBC");
  EXPECT_EQ(inv["items"][1]["description"], "Urine R/E");
  EXPECT_TRUE(data.report(lft)["report"]["invoiceId"].is_null());
  // Re-billing adds a new bill and does not revive the old one, which stays void.
  EXPECT_EQ(data.invoice(first_bill)["invoice"]["paymentStatus"], "void");
}

TEST_F(Lab, RebillOfALegacyRowBillsItAlone) {
  std::string p = data.patient("Old");
  data.exec(
      "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
      "order_date) VALUES ('old-1', ?1, 'lab_tmpl_rft', 'RFT', 'panel', '2025-05-05'), "
      "('old-2', ?1, 'lab_tmpl_cbc', 'CBC', 'panel', '2025-05-05')",
      {p});
  // Both rows share patient and order date but have no group id. Each is therefore an order of its
  // own, and matching on patient and date would wrongly put the CBC on this bill.
  Json d = app.invoke("rebill_lab_order", {{"reportId", "old-1"}});
  Json inv = data.invoice(d["report"]["invoiceId"]);
  ASSERT_EQ(inv["items"].size(), 1u);
  EXPECT_EQ(inv["items"][0]["description"], "RFT");
  EXPECT_EQ(inv["invoice"]["patientId"], p);
  // The other row must stay unbilled, so that it can still be billed by its own call.
  EXPECT_TRUE(data.report("old-2")["report"]["invoiceId"].is_null());
}

}  // namespace
