// IP admissions: admit, the filtered lists and the read by id.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Runs the admission commands against a TestApp and compares their answers with fixed values.
// Patients are saved first, because an admission with an unknown patient id is refused by the
// foreign key. The first test follows one stay from its creation to its read by id, while the
// second writes its stays straight into the table so that their times, states and owners are known
// exactly. Expected sizes and ids there follow from the loop index alone.
std::string new_patient(TestApp& app, const std::string& name) {
  return app.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", "1"}})["id"];
}

Json admit(TestApp& app, const std::string& patient_id, Json extra = Json::object()) {
  Json args = {{"patientId", patient_id},
               {"ward", nullptr},
               {"bedNumber", nullptr},
               {"admittingDoctor", nullptr},
               {"reason", nullptr}};
  // Values in extra replace the nulls set above, so a caller names only what it cares about and
  // the other optional keys are still sent as null.
  for (auto& [k, v] : extra.items()) args[k] = v;
  return app.invoke("admit_patient", args);
}

TEST(IpAdmissions, AdmitAndRead) {
  TestApp app;
  std::string pid = new_patient(app, "Asha");
  Json a = admit(
      app, pid,
      {{"ward", "3"}, {"bedNumber", " 12A"}, {"admittingDoctor", "Dr. Rao"}, {"reason", "Fever"}});
  EXPECT_EQ(a, (Json{{"id", a["id"]},
                     {"admissionNumber", a["admissionNumber"]},
                     {"patientId", pid},
                     {"admittedAt", a["admittedAt"]},
                     {"ward", "3"},
                     {"bedNumber", " 12A"},
                     {"admittingDoctor", "Dr. Rao"},
                     {"reason", "Fever"},
                     {"status", "admitted"},
                     {"dischargedAt", nullptr},
                     {"patientName", "Asha"}}));
  EXPECT_EQ(a.begin().key(), "id");
  EXPECT_TRUE(a["admissionNumber"].get<std::string>().starts_with("RPN/"));
  EXPECT_EQ(app.invoke("get_admission", {{"admissionId", a["id"]}}), a);

  // Every optional field null is fine; a patient may hold two stays at once.
  Json bare = admit(app, pid);
  EXPECT_EQ(bare["ward"], nullptr);
  EXPECT_EQ(bare["reason"], nullptr);
  std::string n1 = a["admissionNumber"], n2 = bare["admissionNumber"];
  // Only the last four digits are compared: if the first stay ends in 0001, the second must end in
  // 0002.
  EXPECT_EQ(std::stoi(n2.substr(n2.size() - 4)), std::stoi(n1.substr(n1.size() - 4)) + 1);

  EXPECT_EQ(app.invoke_error("get_admission", {{"admissionId", "x"}}),
            "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(app.invoke_error("admit_patient", {{"patientId", "nobody"}}),
            "FOREIGN KEY constraint failed");
}

TEST(IpAdmissions, ListFilters) {
  TestApp app;
  std::string asha = new_patient(app, "Asha");
  std::string bala = new_patient(app, "Bala");
  {
    auto conn = app.pool().acquire();
    kalvix::db::Transaction tx(*conn);
    for (int i = 0; i < 255; ++i) {
      // Row i is admitted i hours after the start of 2025, so a higher id is a later stay.
      // Multiples of 5 belong to Bala, and rows 200 to 254 are still admitted.
      conn->execute(
          "INSERT INTO ip_admissions (id, admission_number, patient_id, admitted_at, status) "
          "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || ?4 || ' "
          "hours'), "
          "?5)",
          {fmt::format("a{:03}", i), fmt::format("RPN/2025/01/{:04}", i + 1),
           i % 5 == 0 ? bala : asha, i, i < 200 ? "discharged" : "admitted"});
    }
    tx.commit();
  }
  auto ids = [&](Json args) {
    std::vector<std::string> out;
    for (const auto& a : app.invoke("list_admissions", args)) out.push_back(a["id"]);
    return out;
  };
  // 255 rows exist, so 250 shows the cap, and a254 in front shows that the newest are kept.
  auto all = ids({{"patientId", nullptr}, {"status", nullptr}});
  ASSERT_EQ(all.size(), 250u);
  EXPECT_EQ(all.front(), "a254");
  auto admitted = ids({{"patientId", nullptr}, {"status", "admitted"}});
  ASSERT_EQ(admitted.size(), 55u);
  EXPECT_EQ(admitted.front(), "a254");
  EXPECT_EQ(admitted.back(), "a200");
  EXPECT_EQ(ids({{"patientId", bala}, {"status", nullptr}}).size(), 51u);
  auto bala_admitted = ids({{"patientId", bala}, {"status", "admitted"}});
  // Bala's admitted rows are 200, 205 and so on to 250, which makes 11.
  EXPECT_EQ(bala_admitted.size(), 11u);
  EXPECT_EQ(bala_admitted.front(), "a250");
  // The status is matched with its case, and an unknown one gives an empty list, not an error.
  EXPECT_TRUE(ids({{"patientId", nullptr}, {"status", "Admitted"}}).empty());
}

}  // namespace
