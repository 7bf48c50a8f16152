// The lists of the desks carry each row's patient name, read with the row from the patient's
// record: a visit, an admission, a bill or a draft of a patient registered long before the
// newest patients shows who it belongs to, and follows a corrected name.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// More patients than any list of patients holds, the first of them the one who comes back.
constexpr int kRegister = 300;

// One row of the import, with the fields these tests have no use for sent as null. The legal name
// is optional, and among the rows built here the returning patient's is the one that has it.
Json import_row(const std::string& name, const std::string& phone, const Json& legal = nullptr) {
  return {{"name", name},      {"phone", phone}, {"legalName", legal}, {"mrn", nullptr},
          {"abhaId", nullptr}, {"age", nullptr}, {"sex", nullptr},     {"address", nullptr}};
}

// The row of `list` whose `key` is `id`, or null.
Json row_of(const Json& list, const std::string& key, const std::string& id) {
  // A row without the key yields null, which equals no id, so it is passed over instead of
  // throwing. A caller has to tell a null result from a row; check does so with is_object.
  for (const auto& row : list) {
    if (row.value(key, Json()) == id) return row;
  }
  return nullptr;
}

// Registers one patient ahead of 299 others, gives her a visit, a stay, bills and drafts, then
// runs a table of reads over them twice: once as registered and once after her name is corrected.
TEST(PatientNames, EveryListOfTheDesksCarriesTheRowsPatientName) {
  TestApp app;
  // Her row goes first in the import, which makes her the oldest patient on record.
  Json rows = Json::array({import_row("Lakshmi Narayanan", "9840000001", "Lakshmi N. Iyer")});
  for (int n = 1; n < kRegister; ++n) {
    // The number is padded to five digits, so the phones run from 9841000001 and none of them
    // matches the search for 9840000001 below.
    rows.push_back(import_row(fmt::format("Patient {:03}", n), fmt::format("98410{:05}", n)));
  }
  // An ASSERT, since with fewer patients she might still fit in the short list and the test would
  // prove nothing.
  ASSERT_EQ(app.invoke("import_patients_csv", {{"rows", rows}})["imported"], kRegister);
  const std::string oldest = app.invoke("list_patients", {{"search", "9840000001"}})[0]["id"];
  // She is not among the newest patients a list without a search holds.
  EXPECT_TRUE(row_of(app.invoke("list_patients", {{"search", nullptr}}), "id", oldest).is_null());

  const Json visit = app.invoke("register_op_visit", {{"patientId", oldest},
                                                      {"doctorName", nullptr},
                                                      {"department", nullptr},
                                                      {"serviceDescription", nullptr},
                                                      {"notes", nullptr}});
  const Json stay = app.invoke("admit_patient", {{"patientId", oldest},
                                                 {"ward", "3"},
                                                 {"bedNumber", nullptr},
                                                 {"admittingDoctor", nullptr},
                                                 {"reason", nullptr}});
  // Makes a bill of one item of 300 for the given patient, or for nobody if it is null, and
  // returns the whole answer, with the bill under "invoice".
  auto bill = [&](const Json& patient, const std::string& source) {
    return app.invoke(
        "create_invoice",
        {{"patientId", patient},
         {"sourceType", source},
         {"sourceId", nullptr},
         {"items",
          Json::array({{{"description", "Consultation"}, {"quantity", 1}, {"unitPrice", 300}}})},
         {"discountAmount", nullptr},
         {"taxAmount", nullptr}});
  };
  const Json op_bill = bill(oldest, "OP");
  const Json ip_bill = bill(oldest, "IP");
  // A bill without a patient, whose row must carry both name fields as null and still appear in
  // the lists.
  const Json walk_in = bill(nullptr, "OP");
  // Ordering a lab report also makes its bill, so this bill is not made through create_invoice;
  // its id is read from the report.
  const Json lab = app.invoke("order_lab_reports", {{"patientId", oldest},
                                                    {"templateIds", Json::array({"lab_tmpl_cbc"})},
                                                    {"doctorName", nullptr},
                                                    {"printMrn", nullptr},
                                                    {"orderDate", nullptr}});
  const std::string lab_bill = lab["report"]["invoiceId"];
  // Saves a new draft, since its id is null, with or without a patient.
  auto draft = [&](const Json& patient) {
    return app.invoke(
        "save_billing_draft",
        {{"id", nullptr},
         {"patientId", patient},
         {"sourceType", "OP"},
         {"sourceId", nullptr},
         {"items",
          Json::array({{{"description", "Dressing"}, {"quantity", 1}, {"unitPrice", 50}}})},
         {"discountAmount", 0},
         {"taxAmount", 0}});
  };
  const Json her_draft = draft(oldest);
  const Json open_draft = draft(nullptr);

  // The ids are copied out as strings because the lambdas in the table look their rows up by them,
  // again on the second pass.
  const std::string visit_id = visit["id"];
  const std::string stay_id = stay["id"];
  const std::string op_id = op_bill["invoice"]["id"];
  const std::string ip_id = ip_bill["invoice"]["id"];
  const std::string walk_in_id = walk_in["invoice"]["id"];
  // Calls list_invoices with its three filters. A null leaves that filter out, so three nulls ask
  // for the bills of all patients, statuses and types.
  auto invoices = [&](const Json& patient, const Json& status, const Json& types) {
    return app.invoke("list_invoices",
                      {{"patientId", patient}, {"paymentStatus", status}, {"sourceTypes", types}});
  };

  // One place where a patient's name is shown. The row is a function and not a value, so each pass
  // reads it afresh from the app; a row kept from the first pass could not show a corrected name.
  struct Case {
    std::string what;
    std::function<Json()> row;
    // The name the row shows and, for a bill, the name its paper carries; null: no patient.
    Json name;
    // Compared on bills alone. It is also null for visits, stays and drafts, which carry no such
    // field, although she has a legal name on record.
    Json legal_name;
    // A write's answer, given once: it shows the name of its moment.
    bool answer = false;
  };
  const Json her = "Lakshmi Narayanan";
  const Json her_legal = "Lakshmi N. Iyer";
  const Json none = nullptr;
  const Json both = Json::array({"OP", "IP"});
  // Filters are tried alone and combined, each as a case of its own, so that a list read in a
  // different way under some filter cannot lose the name unnoticed. The lambdas capture the ids
  // and helpers above by reference, so the table must not outlive this test body.
  const std::vector<Case> cases = {
      {"register_op_visit's answer", [&] { return visit; }, her, none, true},
      {"get_op_visit",
       [&] {
         return app.invoke("get_op_visit", {{"visitId", visit_id}});
       },
       her, none},
      {"list_op_visits of the desk",
       [&] {
         return row_of(app.invoke("list_op_visits", {{"patientId", nullptr}}), "id", visit_id);
       },
       her, none},
      {"list_op_visits of the patient",
       [&] {
         return row_of(app.invoke("list_op_visits", {{"patientId", oldest}}), "id", visit_id);
       },
       her, none},
      {"admit_patient's answer", [&] { return stay; }, her, none, true},
      {"get_admission",
       [&] {
         return app.invoke("get_admission", {{"admissionId", stay_id}});
       },
       her, none},
      {"list_admissions, all",
       [&] {
         // Reads the stays of all patients with no status filter; the three cases that follow add
         // the status, the patient, and then both.
         return row_of(app.invoke("list_admissions", {{"patientId", nullptr}, {"status", nullptr}}),
                       "id", stay_id);
       },
       her, none},
      {"list_admissions, currently admitted",
       [&] {
         return row_of(
             app.invoke("list_admissions", {{"patientId", nullptr}, {"status", "admitted"}}), "id",
             stay_id);
       },
       her, none},
      {"list_admissions of the patient",
       [&] {
         return row_of(app.invoke("list_admissions", {{"patientId", oldest}, {"status", nullptr}}),
                       "id", stay_id);
       },
       her, none},
      {"list_admissions of the patient, admitted",
       [&] {
         return row_of(
             app.invoke("list_admissions", {{"patientId", oldest}, {"status", "admitted"}}), "id",
             stay_id);
       },
       her, none},
      {"create_invoice's answer", [&] { return op_bill["invoice"]; }, her, her_legal, true},
      {"get_invoice_detail",
       [&] {
         // The detail nests the bill under "invoice", and that part has to have the same shape as
         // a row of the list.
         return app.invoke("get_invoice_detail", {{"invoiceId", op_id}})["invoice"];
       },
       her, her_legal},
      {"list_invoices, every bill",
       [&] { return row_of(invoices(nullptr, nullptr, nullptr), "id", op_id); }, her, her_legal},
      {"list_invoices, OP and IP",
       [&] { return row_of(invoices(nullptr, nullptr, both), "id", ip_id); }, her, her_legal},
      {"list_invoices, IP",
       [&] { return row_of(invoices(nullptr, nullptr, Json::array({"IP"})), "id", ip_id); }, her,
       her_legal},
      {"list_invoices, pending OP and IP",
       [&] { return row_of(invoices(nullptr, "pending", both), "id", op_id); }, her, her_legal},
      {"list_invoices of the patient",
       [&] { return row_of(invoices(oldest, nullptr, both), "id", op_id); }, her, her_legal},
      {"list_invoices of the patient, pending",
       [&] { return row_of(invoices(oldest, "pending", Json::array({"OP"})), "id", op_id); }, her,
       her_legal},
      {"list_invoices, the lab's",
       [&] { return row_of(invoices(nullptr, nullptr, Json::array({"LAB"})), "id", lab_bill); },
       her, her_legal},
      {"list_invoices, a bill without a patient",
       [&] { return row_of(invoices(nullptr, nullptr, both), "id", walk_in_id); }, none, none},
      {"get_invoice_detail of a bill without a patient",
       [&] {
         return app.invoke("get_invoice_detail", {{"invoiceId", walk_in_id}})["invoice"];
       },
       none, none},
      {"save_billing_draft's answer", [&] { return her_draft; }, her, none, true},
      {"list_billing_drafts",
       [&] { return row_of(app.invoke("list_billing_drafts"), "id", her_draft["id"]); }, her, none},
      {"list_billing_drafts, a draft without a patient",
       [&] { return row_of(app.invoke("list_billing_drafts"), "id", open_draft["id"]); }, none,
       none},
  };
  // Runs the table against the names expected at this moment. An empty `when` marks the first
  // pass; otherwise it is the text added to the failure messages.
  auto check = [&](const Json& name, const Json& legal, const std::string& when) {
    for (const auto& c : cases) {
      // An answer given at the time of a write is a fixed value holding the old name, so it is
      // left out once the name has changed.
      if (c.answer && !when.empty()) continue;
      Json row = c.row();
      // A failed ASSERT in a lambda leaves the lambda and not the test: the remaining cases of
      // this pass are dropped, and the test body goes on.
      ASSERT_TRUE(row.is_object()) << c.what << when;
      // Asked for before the name is read, because operator[] on a missing key adds it as null,
      // and a row without a patient would then pass with no such field at all.
      ASSERT_TRUE(row.contains("patientName")) << c.what << when;
      // The case's own name serves just to tell whether the row has a patient. The text expected
      // comes from the argument, which is how one table serves both passes.
      const Json expected = c.name.is_null() ? Json(nullptr) : name;
      EXPECT_EQ(row["patientName"], expected) << c.what << when;
      // The names come last, after the fields the answer had before.
      const bool bill = row.contains("paymentStatus");
      // The keys are gathered in the order the row holds them, so their position can be checked
      // and not just their presence.
      std::vector<std::string> keys;
      for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
      const std::vector<std::string> last =
          bill ? std::vector<std::string>{"patientName", "patientLegalName"}
               : std::vector<std::string>{"patientName"};
      // The size is tested first so that stepping back from the end stays inside the vector. It
      // must be greater and not equal: a row made of nothing but names would be wrong.
      EXPECT_TRUE(keys.size() > last.size() &&
                  std::equal(last.begin(), last.end(), keys.end() - last.size()))
          << c.what << when;
      if (bill) {
        // The walk-in bill expects null here. Its key has already been looked for among the last
        // ones, so a field left out of the row is still caught.
        const Json expected_legal = c.legal_name.is_null() ? Json(nullptr) : legal;
        EXPECT_EQ(row["patientLegalName"], expected_legal) << c.what << when;
      }
    }
  };
  check(her, her_legal, "");

  // A corrected name shows on every row at once: it is read with the row, not kept with it.
  app.invoke("save_patient", {{"id", oldest},
                              {"name", "Lakshmi Narayan"},
                              {"legalName", "Lakshmi Narayan Iyer"},
                              {"phone", "9840000001"}});
  // The same rows are read again with both names changed. No visit, stay, bill or draft was saved
  // in between, so a copy of the name kept with any of them would show the old one here.
  check("Lakshmi Narayan", "Lakshmi Narayan Iyer", " after the name was corrected");
}

}  // namespace
