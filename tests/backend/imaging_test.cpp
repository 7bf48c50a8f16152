// USG and X-ray: the study catalogues and ordering studies, billed in the same moment. The two
// modalities are one design; each case runs on both.
#include <gtest/gtest.h>

#include <regex>

#include "diagnostics_fixture.h"
#include "support/periods.h"
#include "support/time.h"
#include "test_app.h"

namespace {

using kalvix::testing::DiagnosticsData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

// What differs between the two catalogues. The tests splice kind into command names such as
// list_usg_templates and into the table name usg_orders, so it must match both exactly.
struct Modality {
  std::string kind;  // usg or xray
  std::string source_type;
  // Expected both when a price update names an unknown template and when an order contains one.
  std::string not_found;
  std::string select_one;
  // Rows the catalogue lists before a test adds its own; it has to follow any change to the
  // built-in studies.
  std::size_t seeded;
};

const std::vector<Modality> kModalities = {
    {"usg", "USG", "USG test template not found", "Select at least one USG study", 10},
    {"xray", "XRAY", "X-ray test template not found", "Select at least one X-ray study", 15},
};

class Imaging : public ::testing::Test {
 protected:
  // Declared before data, which is constructed from it; members are initialised in declaration
  // order.
  TestApp app;
  DiagnosticsData data{app};

  // The category is Json rather than a string so that a case can send null and "" as different
  // values.
  Json create(const Modality& m, const std::string& name, const Json& category, double price) {
    return app.invoke("create_" + m.kind + "_template",
                      {{"name", name}, {"category", category}, {"defaultPrice", price}});
  }
};

// Both passes share one app. The X-ray count still starts at 15 after the USG pass has added two
// templates, because each modality lists its own catalogue.
TEST_F(Imaging, Catalogues) {
  for (const auto& m : kModalities) {
    SCOPED_TRACE(m.kind);
    Json list = app.invoke("list_" + m.kind + "_templates");
    ASSERT_EQ(list.size(), m.seeded);
    std::vector<std::string> keys;
    // The expected keys are not alphabetical, so this checks the order in which the answer carries
    // them as well as their names.
    for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "name", "category", "isBuiltin", "defaultPrice"}));

    // No duplicate check and no price check; the name is trimmed, the category kept as sent.
    Json a = create(m, "  AAA Study ", nullptr, -50);
    EXPECT_EQ(a["name"], "AAA Study");
    EXPECT_TRUE(a["category"].is_null());
    EXPECT_EQ(a["defaultPrice"], -50.0);
    EXPECT_FALSE(a["isBuiltin"].get<bool>());
    EXPECT_EQ(create(m, "AAA Study", "", 10)["category"], "");
    EXPECT_EQ(app.invoke_error("create_" + m.kind + "_template",
                               {{"name", " \t"}, {"category", nullptr}, {"defaultPrice", 1}}),
              "Test name is required");
    list = app.invoke("list_" + m.kind + "_templates");
    // Two creations succeeded and the blank name added nothing: 12 rows for USG, 17 for X-ray.
    ASSERT_EQ(list.size(), m.seeded + 2);
    // Built-ins first even though the custom names and categories sort before them.
    EXPECT_TRUE(list[m.seeded - 1]["isBuiltin"].get<bool>());
    // Both custom rows have this name, so only the category on the next line shows which one came
    // first.
    EXPECT_EQ(list[m.seeded]["name"], "AAA Study");
    EXPECT_TRUE(list[m.seeded]["category"].is_null());  // NULL before ""

    Json changed = app.invoke("update_" + m.kind + "_template_price",
                              {{"templateId", a["id"]}, {"defaultPrice", -5}});
    EXPECT_EQ(changed["defaultPrice"], -5.0);
    EXPECT_EQ(app.invoke_error("update_" + m.kind + "_template_price",
                               {{"templateId", "nope"}, {"defaultPrice", 5}}),
              m.not_found);
  }
  // An id of the other catalogue is not found.
  EXPECT_EQ(app.invoke_error("update_xray_template_price",
                             {{"templateId", "usg_tmpl_kub"}, {"defaultPrice", 5}}),
            "X-ray test template not found");
}

TEST_F(Imaging, OrdersAreBilledSortedAndListed) {
  for (const auto& m : kModalities) {
    SCOPED_TRACE(m.kind);
    // A new app for each modality, so that the single invoice, the 0001 number and the list sizes
    // below hold on both passes.
    TestApp fresh;
    DiagnosticsData d(fresh);
    std::string p = d.patient("Geeta", "F", 50, "MRN-G");
    auto make = [&](const std::string& name, double price) {
      return fresh
          .invoke("create_" + m.kind + "_template",
                  {{"name", name}, {"category", "Test"}, {"defaultPrice", price}})["id"]
          .get<std::string>();
    };
    // The lower-case name separates the two sort orders: plain text order puts capitals first and
    // gives Abdomen, Chest, bone, while ignoring case puts bone before Chest.
    std::string bone = make("bone", 100);
    std::string abdomen = make("Abdomen", 200);
    std::string chest = make("Chest", 0);
    // Five ids go in and three orders come out: the padded id is trimmed, the empty one dropped
    // and the repeated Abdomen merged. The bill is therefore 200 + 100 + 0 = 300; counting Abdomen
    // twice would make it 500.
    Json rows =
        fresh.invoke("order_" + m.kind + "_tests",
                     d.order_args(p, Json::array({bone, " " + abdomen + " ", chest, "", abdomen}),
                                  "2026-04-01", " Dr. Iyer ", "  "));
    // The answer lists the rows by name in plain text order.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["templateName"], "Abdomen");
    EXPECT_EQ(rows[1]["templateName"], "Chest");
    EXPECT_EQ(rows[2]["templateName"], "bone");
    std::vector<std::string> keys;
    for (auto it = rows[0].begin(); it != rows[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "invoiceId", "patientId", "patientName",
                                              "patientPhone", "printMrn", "templateName",
                                              "doctorName", "isVoid", "voidedAt", "voidReason",
                                              "createdAt", "orderDate"}));
    EXPECT_EQ(rows[0]["printMrn"], "MRN-G");
    EXPECT_EQ(rows[0]["doctorName"], "Dr. Iyer");
    EXPECT_EQ(rows[0]["orderDate"], "2026-04-01");
    EXPECT_FALSE(rows[0]["isVoid"].get<bool>());
    EXPECT_TRUE(rows[0]["voidReason"].is_null());

    // The bill's lines follow the names without regard to case: Abdomen, bone, Chest.
    Json inv = d.invoice(rows[0]["invoiceId"]);
    EXPECT_EQ(inv["invoice"]["sourceType"], m.source_type);
    // One bill covers all three orders but its source is a single order, Abdomen, which is first
    // in both sort orders.
    EXPECT_EQ(inv["invoice"]["sourceId"], rows[0]["id"]);
    EXPECT_EQ(inv["invoice"]["grossAmount"], 300.0);
    EXPECT_EQ(inv["invoice"]["netAmount"], 300.0);
    EXPECT_TRUE(std::regex_match(inv["invoice"]["invoiceNumber"].get<std::string>(),
                                 std::regex(m.source_type + R"(/\d{4}/\d{2}/0001)")));
    ASSERT_EQ(inv["items"].size(), 3u);
    EXPECT_EQ(inv["items"][0]["description"], "Abdomen");
    EXPECT_EQ(inv["items"][1]["description"], "bone");
    EXPECT_EQ(inv["items"][2]["description"], "Chest");
    // A free study still gets its own line on the bill.
    EXPECT_EQ(inv["items"][2]["amount"], 0.0);

    // Refusals write nothing.
    const std::string bad_date = "order_date must be in YYYY-MM-DD format";
    struct Case {
      Json ids;
      Json date;
      std::string error;
    };
    // An empty selection with a bad date reports the date, so the date is checked first.
    // 2026-02-30 has the right shape but is no calendar day, and one unknown id refuses the whole
    // order, valid bone included.
    for (const auto& c : std::vector<Case>{
             {Json::array({bone}), "2026-02-30", bad_date},
             {Json::array({bone}), "05/01/2026", bad_date},
             {Json::array(), "bad", bad_date},
             {Json::array({" "}), nullptr, m.select_one},
             {Json::array({bone, "nope"}), nullptr, m.not_found},
         }) {
      EXPECT_EQ(fresh.invoke_error("order_" + m.kind + "_tests", d.order_args(p, c.ids, c.date)),
                c.error);
    }
    // The one invoice is the bill of the successful order above.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM invoices"), 1);
    // A blank date is taken as the local day.
    Json today = d.order_imaging(m.kind, p, Json::array({chest}), "  ");
    EXPECT_EQ(today[0]["orderDate"], kalvix::support::format_date(kalvix::support::local_today()));

    // The list: newest first, void rows included, at most 250.
    std::string q = d.patient("Hari");
    // Inserted directly, so no bills are made, and dated 2020 to sort behind the real orders. Half
    // are void: without them only 150 + 4 = 154 rows would be left, so reaching 250 below proves
    // that void rows are listed.
    for (int i = 0; i < 300; ++i) {
      d.exec("INSERT INTO " + m.kind +
                 "_orders (id, patient_id, template_id, template_name, "
                 "order_date, created_at, is_void) VALUES (?1, ?2, ?3, 'Old', '2020-01-01', "
                 "'2020-01-01T00:00:00.000Z', ?4)",
             {"bulk-" + std::to_string(i), q, bone, i % 2});
    }
    // A null patient lists the orders of all patients: 304 exist and 250 come back, led by the
    // Chest order placed last.
    Json all = fresh.invoke("list_" + m.kind + "_orders", {{"patientId", nullptr}});
    ASSERT_EQ(all.size(), 250u);
    EXPECT_EQ(all[0]["templateName"], "Chest");
    Json mine = fresh.invoke("list_" + m.kind + "_orders", {{"patientId", p}});
    // Three orders from the first bill and one from today; the refused requests left no order rows
    // either.
    EXPECT_EQ(mine.size(), 4u);
  }
}

}  // namespace
