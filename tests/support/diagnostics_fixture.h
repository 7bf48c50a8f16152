// Patients, lab orders and imaging orders for the diagnostics tests: orders go through the
// commands; what the commands cannot set up (an old order date, a legacy row) is written
// straight into the test database.
#pragma once

#include <string>

#include "support/ids.h"
#include "test_app.h"

namespace kalvix::testing {

class DiagnosticsData {
 public:
  explicit DiagnosticsData(TestApp& app) : app_(app) {}

  std::int64_t exec(const std::string& sql, const db::Params& params = {}) {
    return app_.pool().with([&](db::Connection& c) { return c.execute(sql, params); });
  }
  db::Value scalar(const std::string& sql, const db::Params& params = {}) {
    return app_.pool().with([&](db::Connection& c) { return c.scalar(sql, params); });
  }
  std::int64_t count(const std::string& sql, const db::Params& params = {}) {
    return scalar(sql, params).as_int();
  }

  std::string patient(const std::string& name, const std::string& sex = "F", int age = 30,
                      const std::string& mrn = "") {
    std::string id = support::new_id();
    exec(
        "INSERT INTO patients (id, name, legal_name, phone, sex, age, mrn) "
        "VALUES (?1, ?2, ?2, '9000000001', ?3, ?4, ?5)",
        {id, name, sex, age, mrn.empty() ? db::Value() : db::Value(mrn)});
    return id;
  }

  Json order_args(const std::string& patient_id, const Json& template_ids,
                  const Json& order_date = nullptr, const Json& doctor = nullptr,
                  const Json& print_mrn = nullptr) {
    return {{"patientId", patient_id},
            {"templateIds", template_ids},
            {"doctorName", doctor},
            {"printMrn", print_mrn},
            {"orderDate", order_date}};
  }
  // The LabReportDetail of the new order's first test.
  Json order_lab(const std::string& patient_id, const Json& template_ids,
                 const Json& order_date = nullptr) {
    return app_.invoke("order_lab_reports", order_args(patient_id, template_ids, order_date));
  }
  // kind: "usg" or "xray"; the new order's rows.
  Json order_imaging(const std::string& kind, const std::string& patient_id,
                     const Json& template_ids, const Json& order_date = nullptr) {
    return app_.invoke("order_" + kind + "_tests",
                       order_args(patient_id, template_ids, order_date));
  }

  Json invoice(const std::string& id) {
    return app_.invoke("get_invoice_detail", {{"invoiceId", id}});
  }
  Json pay(const std::string& invoice_id, double amount, const std::string& mode = "Cash",
           const Json& reference = nullptr, const Json& action = nullptr) {
    return app_.invoke("settle_invoice_payment", {{"invoiceId", invoice_id},
                                                  {"amount", amount},
                                                  {"paymentMode", mode},
                                                  {"referenceNumber", reference},
                                                  {"shortfallAction", action}});
  }
  Json report(const std::string& id) { return app_.invoke("get_lab_report", {{"reportId", id}}); }

  // The id of the bundle entry named `name` in a LabReportDetail.
  static std::string test_id(const Json& detail, const std::string& name) {
    for (const auto& e : detail["bundleReports"]) {
      if (e["report"]["templateName"] == name) return e["report"]["id"].get<std::string>();
    }
    ADD_FAILURE() << "no test named " << name;
    return "";
  }

 private:
  TestApp& app_;
};

}  // namespace kalvix::testing
