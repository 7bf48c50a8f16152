// Discharge summaries: drafts, the checks of finalisation, the discharge of the admission and the
// audit rows it leaves.
#include <gtest/gtest.h>

#include <future>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Saves a patient first because admitting needs its id, then returns the id of the admission, not
// of the patient. The admission leaves an "insert" row in the audit trail, which the finalising
// test expects ahead of "discharge".
std::string admission(TestApp& app) {
  std::string pid =
      app.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}})["id"];
  return app.invoke("admit_patient", {{"patientId", pid}, {"reason", "Fever"}})["id"];
}

// The fields are laid over the admission id, so a key "admissionId" among them would replace it.
// Without fields the call carries the admission id alone.
Json summary_args(const std::string& admission_id, Json fields = Json::object()) {
  Json args = {{"admissionId", admission_id}};
  for (auto& [k, v] : fields.items()) args[k] = v;
  return args;
}

// Enough to pass every check of finalisation. The padded diagnosis and the blank condition note
// matter: the finalising test expects them back as "Dengue fever" and null.
const Json kComplete = {
    {"diagnosis", " Dengue fever "},       {"clinicalCourse", "IV fluids"},
    {"conditionAtDischarge", "improved"},  {"conditionNote", "  "},
    {"medications", "Paracetamol 500 mg"}, {"followUpInstructions", "Review in a week"},
    {"followUpDate", "2026-12-21"},        {"dischargingDoctor", "Dr. Rao"},
    {"dischargeType", "routine"}};

TEST(Discharge, DraftsAndTheirChecks) {
  TestApp app;
  std::string adm = admission(app);
  // An admission without a summary and an unknown admission both answer null, not an error.
  EXPECT_EQ(app.invoke("get_discharge_summary", {{"admissionId", adm}}), nullptr);
  EXPECT_EQ(app.invoke("get_discharge_summary", {{"admissionId", "no-such"}}), nullptr);

  Json draft = app.invoke("save_discharge_summary", summary_args(adm));
  // The id is generated, so the expected object takes it from the answer; the other values must
  // match exactly, with null for each field that was not sent.
  EXPECT_EQ(draft, (Json{{"id", draft["id"]},
                         {"admissionId", adm},
                         {"status", "draft"},
                         {"diagnosis", nullptr},
                         {"clinicalCourse", nullptr},
                         {"conditionAtDischarge", nullptr},
                         {"conditionNote", nullptr},
                         {"medications", nullptr},
                         {"followUpInstructions", nullptr},
                         {"followUpDate", nullptr},
                         {"dischargingDoctor", nullptr},
                         {"dischargeType", nullptr},
                         {"finalizedAt", nullptr}}));
  // Sorted keys would put "admissionId" first, so this also checks that the answer keeps its own
  // key order.
  EXPECT_EQ(draft.begin().key(), "id");

  // A second save for the same admission edits the same row, hence the equal id. Text is trimmed,
  // and text of spaces alone is stored as null.
  Json saved =
      app.invoke("save_discharge_summary",
                 summary_args(adm, {{"diagnosis", "  Typhoid  "}, {"medications", "   "}}));
  EXPECT_EQ(saved["id"], draft["id"]);
  EXPECT_EQ(saved["diagnosis"], "Typhoid");
  EXPECT_EQ(saved["medications"], nullptr);
  EXPECT_EQ(app.invoke("get_discharge_summary", {{"admissionId", adm}}), saved);

  // The choices are matched exactly: "Stable" is refused although "stable" is listed. An empty
  // condition is refused too, while a blank medications text simply becomes null.
  const std::vector<std::pair<Json, std::string>> refusals = {
      {{{"conditionAtDischarge", "Stable"}},
       "Invalid condition_at_discharge 'Stable', expected one of [\"stable\", \"improved\", "
       "\"unchanged\", \"referred\"]"},
      {{{"conditionAtDischarge", ""}},
       "Invalid condition_at_discharge '', expected one of [\"stable\", \"improved\", "
       "\"unchanged\", \"referred\"]"},
      {{{"dischargeType", "DAMA"}},
       "Invalid discharge_type 'DAMA', expected one of [\"routine\", \"dama\", \"referred\", "
       "\"death\"]"},
  };
  for (const auto& [fields, error] : refusals) {
    EXPECT_EQ(app.invoke_error("save_discharge_summary", summary_args(adm, fields)), error);
  }
  // The refused saves must leave the earlier draft exactly as it was.
  EXPECT_EQ(app.invoke("get_discharge_summary", {{"admissionId", adm}}), saved);
  // Saving a draft leaves the check of the admission to the database, so the error is SQLite's
  // own; finalising answers "Admission not found" instead.
  EXPECT_EQ(app.invoke_error("save_discharge_summary", summary_args("no-such")),
            "FOREIGN KEY constraint failed");
}

// A huge condition or discharge type is quoted by its start only, not echoed whole.
TEST(Discharge, ARefusalQuotesOnlyTheStartOfAHugeText) {
  TestApp app;
  const std::string adm = admission(app);
  const std::string huge(200000, 'x');
  EXPECT_EQ(app.invoke_error("save_discharge_summary",
                             summary_args(adm, {{"conditionAtDischarge", huge}})),
            "Invalid condition_at_discharge '" + std::string(80, 'x') + "\u2026" +
                R"(', expected one of ["stable", "improved", "unchanged", "referred"])");
  // No diagnosis or doctor is sent, yet the discharge type is what is refused: the check against
  // the list comes before the checks for required fields.
  const std::string type_error =
      app.invoke_error("finalize_discharge_summary", summary_args(adm, {{"dischargeType", huge}}));
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // error begins with this text. The failure message is cut as well, to keep the log short.
  EXPECT_EQ(
      type_error.rfind(
          "Invalid discharge_type '" + std::string(80, 'x') + "\u2026', expected one of [", 0),
      0u)
      << type_error.substr(0, 200);
  // The full message comes to about 166 bytes: 80 quoted letters, 3 bytes for the ellipsis and the
  // fixed wording with its four choices.
  EXPECT_LT(type_error.size(), 300u);
}

TEST(Discharge, FinaliseDischargesTheAdmissionOnce) {
  TestApp app;
  std::string adm = admission(app);
  // Each row gets one check further than the row before, which fixes the order in which gaps are
  // reported: diagnosis, then doctor, then discharge type.
  const std::vector<std::pair<Json, std::string>> refusals = {
      {{{"diagnosis", "  "}}, "Diagnosis is required to finalize a discharge"},
      {{{"diagnosis", "X"}, {"dischargeType", "routine"}},
       "Discharging doctor is required to finalize a discharge"},
      {{{"diagnosis", "X"}, {"dischargingDoctor", "Dr. Rao"}},
       "Discharge type is required to finalize a discharge"},
      {{{"diagnosis", "X"}, {"dischargingDoctor", "Dr. Rao"}, {"dischargeType", "home"}},
       "Invalid discharge_type 'home', expected one of [\"routine\", \"dama\", \"referred\", "
       "\"death\"]"},
  };
  for (const auto& [fields, error] : refusals) {
    EXPECT_EQ(app.invoke_error("finalize_discharge_summary", summary_args(adm, fields)), error);
  }
  // A refused finalisation leaves nothing behind: no summary row, and the patient is still
  // admitted.
  EXPECT_EQ(app.invoke("get_discharge_summary", {{"admissionId", adm}}), nullptr);
  EXPECT_EQ(app.invoke("get_admission", {{"admissionId", adm}})["status"], "admitted");
  EXPECT_EQ(app.invoke_error("finalize_discharge_summary", summary_args("no-such", kComplete)),
            "Admission not found");

  // No summary yet: finalising inserts a final one directly.
  Json final = app.invoke("finalize_discharge_summary", summary_args(adm, kComplete));
  EXPECT_EQ(final["status"], "final");
  EXPECT_EQ(final["diagnosis"], "Dengue fever");
  EXPECT_EQ(final["conditionNote"], nullptr);
  EXPECT_FALSE(final["finalizedAt"].is_null());
  Json adm_after = app.invoke("get_admission", {{"admissionId", adm}});
  EXPECT_EQ(adm_after["status"], "discharged");
  EXPECT_FALSE(adm_after["dischargedAt"].is_null());

  EXPECT_EQ(app.invoke_error("finalize_discharge_summary", summary_args(adm, kComplete)),
            "Admission is already discharged");
  // Saving over a final summary edits it and keeps it final with its first time.
  Json edited =
      app.invoke("save_discharge_summary", summary_args(adm, {{"diagnosis", "Dengue, recovered"}}));
  // A save replaces all the fields, even on a final summary: the discharge type was left out, so
  // it is now null.
  EXPECT_EQ(edited["status"], "final");
  EXPECT_EQ(edited["diagnosis"], "Dengue, recovered");
  EXPECT_EQ(edited["dischargeType"], nullptr);
  EXPECT_EQ(edited["finalizedAt"], final["finalizedAt"]);
  // Editing the summary leaves the admission alone, its discharge time included.
  EXPECT_EQ(app.invoke("get_admission", {{"admissionId", adm}}), adm_after);

  // The trail: the admission's discharge, and the summary's creation (it was inserted final).
  auto conn = app.pool().acquire();
  EXPECT_EQ(conn->scalar("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_events "
                         "WHERE entity = 'ip_admissions' AND record_id = ?1 ORDER BY seq)",
                         {adm})
                .as_text(),
            "insert,discharge");
  // The inner query sorts by seq because group_concat joins rows in the order they reach it. The
  // later edit of the final summary is recorded as "update".
  EXPECT_EQ(conn->scalar("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_events "
                         "WHERE entity = 'discharge_summaries' ORDER BY seq)")
                .as_text(),
            "create,update");
}

// Here a draft exists, so finalising changes its row and the trail says "discharge". A summary
// inserted as final is recorded as "create" instead.
TEST(Discharge, FinalisingADraftRecordsTheDischargeOfTheSummary) {
  TestApp app;
  std::string adm = admission(app);
  app.invoke("save_discharge_summary", summary_args(adm, {{"diagnosis", "Fever"}}));
  app.invoke("finalize_discharge_summary", summary_args(adm, kComplete));
  auto conn = app.pool().acquire();
  EXPECT_EQ(conn->scalar("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_events "
                         "WHERE entity = 'discharge_summaries' ORDER BY seq)")
                .as_text(),
            "create,discharge");
}

// The outcome of a race depends on timing, so it is run five times, each with a fresh app and
// admission.
TEST(Discharge, TwoFinalisationsAtOnceDischargeOnce) {
  for (int round = 0; round < 5; ++round) {
    TestApp app;
    std::string adm = admission(app);
    std::string args = summary_args(adm, kComplete).dump();
    // The async policy forces a thread of its own; the default one may put the call off until
    // get(), and the two would then run one after the other. Both threads only read the shared
    // args.
    auto a = std::async(std::launch::async,
                        [&] { return app.answer("finalize_discharge_summary", args); });
    auto b = std::async(std::launch::async,
                        [&] { return app.answer("finalize_discharge_summary", args); });
    auto ra = a.get(), rb = b.get();
    // Exactly one may succeed. Two successes or two failures would both make the flags equal.
    EXPECT_NE(ra.ok, rb.ok);
    EXPECT_EQ((ra.ok ? rb : ra).body, "Admission is already discharged");
    // The losing call must not have left a second summary row.
    EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM discharge_summaries").as_int(), 1);
  }
}

}  // namespace
