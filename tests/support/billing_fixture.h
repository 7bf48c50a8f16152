// Patients, visits and bills for the billing tests, written straight into the test database.
#pragma once

#include <string>

#include "support/ids.h"
#include "test_app.h"

namespace kalvix::testing {

class BillingData {
 public:
  explicit BillingData(TestApp& app) : app_(app) {}

  void exec(const std::string& sql, const db::Params& params = {}) {
    app_.pool().with([&](db::Connection& c) { return c.execute(sql, params); });
  }
  db::Value scalar(const std::string& sql, const db::Params& params = {}) {
    return app_.pool().with([&](db::Connection& c) { return c.scalar(sql, params); });
  }

  std::string patient(const std::string& name, const std::string& legal_name = "") {
    std::string id = support::new_id();
    exec("INSERT INTO patients (id, name, legal_name, phone) VALUES (?1, ?2, ?3, '9000000000')",
         {id, name, legal_name.empty() ? name : legal_name});
    return id;
  }

  struct Visit {
    std::string patient_id;
    std::string status = "closed";
    std::string visit_date;  // empty: the column default
    std::string doctor_name;
    std::string department;
    std::string service_description;
    std::string notes;
  };
  std::string visit(const Visit& v) {
    std::string id = support::new_id();
    auto opt = [](const std::string& s) { return s.empty() ? db::Value() : db::Value(s); };
    exec(
        "INSERT INTO op_visits (id, visit_number, patient_id, visit_date, doctor_name, "
        "department, status, notes, service_description) VALUES (?1, ?2, ?3, "
        "COALESCE(?4, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), ?5, ?6, ?7, ?8, ?9)",
        {id, "V-" + id, v.patient_id, opt(v.visit_date), opt(v.doctor_name), opt(v.department),
         v.status, opt(v.notes), opt(v.service_description)});
    return id;
  }
  std::string closed_visit(const std::string& patient_id) {
    Visit v;
    v.patient_id = patient_id;
    return visit(v);
  }

  std::string admission(const std::string& patient_id, const std::string& admitted_at,
                        const std::string& discharged_at = "") {
    std::string id = support::new_id();
    exec(
        "INSERT INTO ip_admissions (id, admission_number, patient_id, admitted_at, status, "
        "discharged_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {id, "A-" + id, patient_id, admitted_at, discharged_at.empty() ? "admitted" : "discharged",
         discharged_at.empty() ? db::Value() : db::Value(discharged_at)});
    return id;
  }

  // One bill through create_invoice; lines are {description, quantity, unitPrice} triples.
  Json invoice(const Json& items, const Json& source_type = "OP", const Json& source_id = nullptr,
               const Json& patient_id = nullptr, const Json& discount = nullptr,
               const Json& tax = nullptr) {
    return app_.invoke("create_invoice", {{"patientId", patient_id},
                                          {"sourceType", source_type},
                                          {"sourceId", source_id},
                                          {"items", items},
                                          {"discountAmount", discount},
                                          {"taxAmount", tax}});
  }
  Json simple_invoice(double amount, const Json& source_type = "OP",
                      const Json& source_id = nullptr, const Json& patient_id = nullptr) {
    return invoice(Json::array({Json::array({"Consultation", 1, amount})}), source_type, source_id,
                   patient_id);
  }

  Json settle_args(const std::string& invoice_id, double amount, const std::string& mode = "Cash",
                   const Json& reference = nullptr, const Json& action = nullptr) {
    return {{"invoiceId", invoice_id},
            {"amount", amount},
            {"paymentMode", mode},
            {"referenceNumber", reference},
            {"shortfallAction", action}};
  }
  Json pay(const std::string& invoice_id, double amount, const std::string& mode = "Cash",
           const Json& reference = nullptr, const Json& action = nullptr) {
    return app_.invoke("settle_invoice_payment",
                       settle_args(invoice_id, amount, mode, reference, action));
  }

 private:
  TestApp& app_;
};

}  // namespace kalvix::testing
