// The Form 25C register: one line per payment row of an OP bill, with its visit and patient.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

struct Form25CRow {
  std::string date;  // DD/MM/YYYY of the visit
  std::int64_t sl_no = 0;
  std::string patient_name;
  std::string nature_of_service;
  double fees_received = 0;
  std::string date_of_receipt;  // DD/MM/YYYY of the payment
  std::string visit_id;
  std::string invoice_id;
  std::string payment_id;
};

struct Form25CFilter {
  std::optional<std::string> start_date;   // YYYY-MM-DD, on date(paid_at)
  std::optional<std::string> end_date;
  std::optional<std::string> doctor_name;  // compared trimmed and lower-cased
};

std::vector<Form25CRow> form25c_rows(db::Connection& conn, const Form25CFilter& filter);

// Distinct trimmed, non-empty doctor names of OP visits, ordered by the lower-cased name.
std::vector<std::string> form25c_doctors(db::Connection& conn);

// "YYYY-MM-DD…" → "DD/MM/YYYY"; any other text comes back trimmed.
std::string ddmmyyyy(const std::string& text);

}  // namespace kalvix::store
