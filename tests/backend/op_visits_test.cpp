// OP visits: registration with its service description and shared "RPN" number, close and
// cancel with their refusals, a visit made from an OP bill, the lists and the audit trail.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "support/time.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Document numbers take the UTC month.
std::string month_prefix() {
  // In March 2026 this gives "RPN/2026/03/". The tests append the sequence number, padded to four
  // digits.
  return "RPN/" + kalvix::support::format_utc(std::chrono::system_clock::now(), "%Y/%m") + "/";
}

// A null id makes save_patient register someone new, and the result is the id it gave. Patients
// made here share one phone number, so tests tell them apart by id.
std::string new_patient(TestApp& app, const std::string& name = "Asha") {
  return app.invoke("save_patient",
                    {{"id", nullptr}, {"name", name}, {"phone", "9848012345"}})["id"];
}

// Registers a visit and returns the command's answer. The optional fields start as null, and a
// test names in extra just the ones it cares about.
Json visit(TestApp& app, const std::string& patient_id, Json extra = Json::object()) {
  Json args = {{"patientId", patient_id},
               {"doctorName", nullptr},
               {"department", nullptr},
               {"serviceDescription", nullptr},
               {"notes", nullptr}};
  // A key in extra replaces the null default, so a blank string can be sent as well as no value;
  // the two are treated differently for the department.
  for (auto& [k, v] : extra.items()) args[k] = v;
  return app.invoke("register_op_visit", args);
}

// A reception bill as billing writes it.
void add_invoice(TestApp& app, const std::string& id, const Json& patient_id,
                 const std::string& source_type, const Json& source_id, double paid = 0,
                 const std::string& status = "pending") {
  // Written straight into the table, so a test can set up a payment and a status that do not
  // depend on each other, such as a void bill with 300 paid. The net amount is fixed at 500.
  auto conn = app.pool().acquire();
  // The patient and the source may be null. A JSON null has to become an SQL NULL here, since
  // get<std::string>() throws on it.
  conn->execute(
      "INSERT INTO invoices (id, invoice_number, patient_id, source_type, source_id, net_amount, "
      "amount_paid, payment_status) VALUES (?1, ?2, ?3, ?4, ?5, 500, ?6, ?7)",
      {id, "INV-" + id,
       patient_id.is_null() ? kalvix::db::Value()
                            : kalvix::db::Value(patient_id.get<std::string>()),
       source_type,
       source_id.is_null() ? kalvix::db::Value() : kalvix::db::Value(source_id.get<std::string>()),
       paid, status});
}

TEST(OpVisits, RegistrationDerivesTheServiceAndDrawsTheSharedNumber) {
  TestApp app;
  std::string pid = new_patient(app);
  struct Case {
    Json args;
    Json service;
  };
  // The order of choice is the service description, then the notes, then the department with "
  // consultation" added, then "General consultation". A description or notes of blanks counts as
  // missing and a used one is trimmed. An empty department counts as given, hence the leading
  // space in " consultation".
  const std::vector<Case> cases = {
      {{{"department", "Cardiology"}}, "Cardiology consultation"},
      {{{"department", "Cardiology"}, {"notes", " Dressing change "}}, "Dressing change"},
      {{{"serviceDescription", " ECG "}, {"notes", "Dressing change"}}, "ECG"},
      {{{"serviceDescription", "  "}, {"notes", "  "}}, "General consultation"},
      {Json::object(), "General consultation"},
      {{{"department", ""}}, " consultation"},
  };
  // Counts along with the app's sequence, which starts at 0001 in a new database. The six cases
  // use up 0001 to 0006, and the numbers expected further down build on that.
  int n = 0;
  for (const auto& c : cases) {
    Json v = visit(app, pid, c.args);
    EXPECT_EQ(v["serviceDescription"], c.service) << c.args.dump();
    EXPECT_EQ(v["visitNumber"], fmt::format("{}{:04}", month_prefix(), ++n));
  }
  // Texts are stored as received; the screen trims them.
  Json v = visit(app, pid, {{"doctorName", " Dr. Rao "}, {"department", "ENT"}, {"notes", " x "}});
  // Compares the whole answer, so an added or missing field fails as well. The id and the visit
  // date cannot be known beforehand and are taken from the answer itself.
  EXPECT_EQ(v, (Json{{"id", v["id"]},
                     {"visitNumber", fmt::format("{}{:04}", month_prefix(), 7)},
                     {"patientId", pid},
                     {"visitDate", v["visitDate"]},
                     {"doctorName", " Dr. Rao "},
                     {"department", "ENT"},
                     {"serviceDescription", "x"},
                     {"status", "open"},
                     {"notes", " x "},
                     {"cancelledAt", nullptr},
                     {"cancelReason", nullptr},
                     {"patientName", "Asha"}}));
  // Holds only if the fields keep the order they were written in; sorted by name, cancelReason
  // would come first.
  EXPECT_EQ(v.begin().key(), "id");
  EXPECT_EQ(app.invoke("get_op_visit", {{"visitId", v["id"]}}), v);

  // Admissions draw from the same monthly sequence.
  Json a = app.invoke("admit_patient", {{"patientId", pid},
                                        {"ward", nullptr},
                                        {"bedNumber", nullptr},
                                        {"admittingDoctor", nullptr},
                                        {"reason", nullptr}});
  // Six cases and one more visit have drawn 0001 to 0007, so a sequence shared with admissions
  // gives 0008 here.
  EXPECT_EQ(a["admissionNumber"], fmt::format("{}{:04}", month_prefix(), 8));

  // An unknown patient fails on the foreign key; the number drawn with it is given back.
  EXPECT_EQ(app.invoke_error("register_op_visit", {{"patientId", "nobody"}}),
            "FOREIGN KEY constraint failed");
  // 0009 proves that the failed registration rolled its number back; had it been kept, this visit
  // would be 0010.
  EXPECT_EQ(visit(app, pid)["visitNumber"], fmt::format("{}{:04}", month_prefix(), 9));
}

TEST(OpVisits, CloseAndCancel) {
  TestApp app;
  std::string pid = new_patient(app);
  std::string open = visit(app, pid)["id"];
  std::string closed = visit(app, pid)["id"];
  EXPECT_EQ(app.invoke("close_op_visit", {{"visitId", closed}})["status"], "closed");

  // Close and get let the database layer's own message through for an unknown id, while cancel
  // answers with a sentence of its own.
  const std::string no_rows =
      "no rows returned by a query that expected to return at least one row";
  EXPECT_EQ(app.invoke_error("close_op_visit", {{"visitId", "x"}}), no_rows);
  EXPECT_EQ(app.invoke_error("get_op_visit", {{"visitId", "x"}}), no_rows);
  EXPECT_EQ(app.invoke_error("cancel_op_visit", {{"visitId", "x"}, {"reason", "No show"}}),
            "Visit not found.");
  EXPECT_EQ(app.invoke_error("cancel_op_visit", {{"visitId", closed}, {"reason", "No show"}}),
            "Only an open visit can be cancelled. This visit has already been closed.");

  // A void bill with money on it does not block; a live bill with any payment does.
  add_invoice(app, "void-bill", pid, "OP", open, 300, "void");
  // One paisa is enough to block. Both bills belong to the same visit, so the refusal has to come
  // from this one and not from the void bill with 300 on it.
  add_invoice(app, "paid-bill", pid, "OP", open, 0.01, "partial");
  EXPECT_EQ(app.invoke_error("cancel_op_visit", {{"visitId", open}, {"reason", "No show"}}),
            "This visit's bill has payments recorded against it. Void the bill first, then "
            "cancel the visit.");
  // The 0.01 stays on the bill and just its status changes, so the cancellation that follows shows
  // that a void status outweighs a recorded payment.
  app.pool().acquire()->execute(
      "UPDATE invoices SET payment_status = 'void' WHERE id = 'paid-bill'");
  Json cancelled = app.invoke("cancel_op_visit", {{"visitId", open}, {"reason", "  No show "}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["cancelReason"], "No show");
  EXPECT_TRUE(cancelled["cancelledAt"].get<std::string>().ends_with("Z"));
  // A second cancel is refused with its own sentence and does not replace the first reason, as the
  // next comparison with the earlier answer shows.
  EXPECT_EQ(app.invoke_error("cancel_op_visit", {{"visitId", open}, {"reason", "again"}}),
            "This visit is already cancelled.");
  // Closing a cancelled visit leaves it as it is.
  EXPECT_EQ(app.invoke("close_op_visit", {{"visitId", open}}), cancelled);

  // A blank reason is stored as none.
  std::string other = visit(app, pid)["id"];
  // The reason is optional: the cancellation goes through and blanks become null, not an empty
  // string.
  EXPECT_EQ(app.invoke("cancel_op_visit", {{"visitId", other}, {"reason", " "}})["cancelReason"],
            nullptr);

  // The trail: a cancel row with its reason.
  auto conn = app.pool().acquire();
  // Takes the newest audit row of the visit. The refused second cancel and the close without
  // effect both came later, so finding the cancel row here also shows that neither of them left a
  // row.
  auto row = conn->fetch_one(
      "SELECT action, reason, json_extract(after_json, '$.status') FROM audit_events "
      "WHERE entity = 'op_visits' AND record_id = ?1 ORDER BY seq DESC LIMIT 1",
      {open});
  EXPECT_EQ(row[0].as_text(), "cancel");
  EXPECT_EQ(row[1].as_text(), "No show");
  EXPECT_EQ(row[2].as_text(), "cancelled");
}

TEST(OpVisits, VisitFromAnOpInvoice) {
  TestApp app;
  std::string pid = new_patient(app);
  // A null source_id marks the bill as not yet linked to a visit, which the command requires.
  add_invoice(app, "inv1", pid, "OP", nullptr);
  {
    // The inner block hands the connection back to the pool before the command is called.
    auto conn = app.pool().acquire();
    conn->execute(
        "INSERT INTO invoice_items (id, invoice_id, description) VALUES "
        "('item-1', 'inv1', 'Consultation'), ('item-2', 'inv1', 'ECG')");
  }
  Json v = app.invoke("create_op_visit_from_invoice", {{"invoiceId", "inv1"}});
  // The descriptions of the bill's items are joined with a comma and a space.
  EXPECT_EQ(v["serviceDescription"], "Consultation, ECG");
  EXPECT_EQ(v["notes"], "Created from invoice INV-inv1");
  // A visit made from a bill starts out closed, unlike a registered one, which starts open.
  EXPECT_EQ(v["status"], "closed");
  EXPECT_EQ(v["patientId"], pid);
  EXPECT_EQ(v["doctorName"], nullptr);
  // The link is kept on the invoice: its source_id now holds the new visit's id. This is what the
  // refusal of a second visit for inv1 below rests on.
  EXPECT_EQ(
      app.pool().acquire()->scalar("SELECT source_id FROM invoices WHERE id = 'inv1'").as_text(),
      v["id"].get<std::string>());

  add_invoice(app, "void-op", pid, "OP", nullptr, 0, "void");
  // A void bill may still give a visit. This one has no items to take a description from, so the
  // general text is used.
  EXPECT_EQ(
      app.invoke("create_op_visit_from_invoice", {{"invoiceId", "void-op"}})["serviceDescription"],
      "General consultation");
  add_invoice(app, "ip-bill", pid, "IP", nullptr);
  add_invoice(app, "no-patient", nullptr, "OP", nullptr);
  // inv1 is refused because the call above has linked it, so this table has to run after that
  // call.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"inv1", "This invoice is already linked to a visit."},
      {"missing", "Invoice not found."},
      {"ip-bill", "Only OP invoices can create an OP visit."},
      {"no-patient", "This invoice has no patient."},
  };
  for (const auto& [invoice, error] : refusals) {
    EXPECT_EQ(app.invoke_error("create_op_visit_from_invoice", {{"invoiceId", invoice}}), error);
  }
  // One visit from inv1 and one from void-op; the four refusals added none.
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM op_visits").as_int(), 2);
}

TEST(OpVisits, TwoVisitsFromOneInvoiceAtOnceLeaveOneVisit) {
  TestApp app;
  std::string pid = new_patient(app);
  // A race may not show in a single try, so it is run five times, each with a new unlinked
  // invoice.
  for (int round = 0; round < 5; ++round) {
    std::string invoice = fmt::format("inv-{}", round);
    add_invoice(app, invoice, pid, "OP", nullptr);
    std::vector<std::future<kalvix::app::Answer>> calls;
    for (int i = 0; i < 4; ++i) {
      // launch::async forces a thread for each call; the default policy may put the work off until
      // get() and run the calls one after another. The invoice id is copied into the lambda, while
      // the app is shared by reference and outlives the calls, since get() waits for each of them.
      calls.push_back(std::async(std::launch::async, [&app, invoice] {
        return app.answer("create_op_visit_from_invoice", Json{{"invoiceId", invoice}}.dump());
      }));
    }
    int ok = 0;
    for (auto& c : calls) {
      auto a = c.get();
      if (a.ok) {
        ++ok;
      } else {
        // The losers must meet the ordinary refusal, so an error about a locked or busy database
        // would fail here.
        EXPECT_EQ(a.body, "This invoice is already linked to a visit.");
      }
    }
    EXPECT_EQ(ok, 1);
  }
  // Five rounds with one winner each make five visits, which also rules out a visit left behind by
  // a call that was refused.
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM op_visits").as_int(), 5);
}

TEST(OpVisits, ListsAreNewestFirstCappedForTheDeskWholeForOnePatient) {
  TestApp app;
  std::string busy = new_patient(app, "Busy");
  std::string other = new_patient(app, "Other");
  {
    auto conn = app.pool().acquire();
    // One transaction around the 260 inserts spares a commit for each row. Nothing is kept without
    // the commit at the end of the block.
    kalvix::db::Transaction tx(*conn);
    for (int i = 0; i < 260; ++i) {
      // Row i is dated i hours after the start of 2025, so the dates rise with the number and
      // v259, on 11 January at 19:00, is the newest of them.
      conn->execute(
          "INSERT INTO op_visits (id, visit_number, patient_id, visit_date) VALUES (?1, ?2, ?3, "
          "strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || ?4 || ' hours'))",
          {fmt::format("v{}", i), fmt::format("RPN/2025/01/{:04}", i + 1), busy, i});
    }
    tx.commit();
  }
  Json mine = visit(app, other);
  Json all = app.invoke("list_op_visits", {{"patientId", nullptr}});
  // 261 visits exist and the desk's list stops at 250. An ASSERT, because the lines below index
  // into the list.
  ASSERT_EQ(all.size(), 250u);
  // Registered just now, so it is dated after the rows of January 2025 and comes first.
  EXPECT_EQ(all[0]["id"], mine["id"]);
  EXPECT_EQ(all[1]["id"], "v259");
  // With a patient given the cap does not apply: all 260 come back, ten more than the desk's list
  // holds.
  EXPECT_EQ(app.invoke("list_op_visits", {{"patientId", busy}}).size(), 260u);
  EXPECT_EQ(app.invoke("list_op_visits", {{"patientId", other}}), Json::array({mine}));
}

}  // namespace
