// The Form 25C register: one line per payment row of an OP bill, with its visit and patient.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

// One line of the register as read; the texts are valid only while the callback runs.
struct Form25CRowView {
  std::int64_t sl_no = 0;  // position in the register, from 1
  std::string_view date;   // DD/MM/YYYY of the visit, on the local clock
  std::string_view patient_name;
  std::string_view nature_of_service;
  double fees_received = 0;
  std::string_view date_of_receipt;  // DD/MM/YYYY of the payment, on the local clock
  std::string_view visit_id;
  std::string_view invoice_id;
  std::string_view payment_id;
};

struct Form25CFilter {
  std::optional<std::string> start_date;  // YYYY-MM-DD, the payment's local day
  std::optional<std::string> end_date;
  std::optional<std::string> doctor_name;  // compared trimmed and lower-cased
};

// Reads the register line by line in its order (a register of all time holds every OP receipt
// of the clinic's history, so it is never held as rows in memory); returns the number of lines.
std::size_t for_each_form25c_row(db::Connection& conn, const Form25CFilter& filter,
                                 const std::function<void(const Form25CRowView&)>& line);

// Distinct trimmed, non-empty doctor names of OP visits, ordered by the lower-cased name.
std::vector<std::string> form25c_doctors(db::Connection& conn);

// "YYYY-MM-DD…" → "DD/MM/YYYY"; any other text comes back trimmed.
std::string ddmmyyyy(const std::string& text);

}  // namespace kalvix::store
