// The one parked point-of-sale bill of the installation (`pos_session_draft`, a single row).
#pragma once

#include <optional>
#include <string>

#include "db/database.h"

namespace kalvix::store {

struct PosDraftRow {
  std::string session_id;
  std::optional<std::string> patient_id;
  std::optional<std::string> doctor_id;
  std::optional<std::string> doctor_name;
  std::string items_json;
  std::string payment_mode_id;
  std::string payment_amount;
  std::string payment_reference;
  std::string updated_at;
};

// Inserts the row, or overwrites every column of the existing one (its window key included).
void save_pos_draft(db::Connection& conn, const PosDraftRow& row);
// The row when it was saved by the window with that key.
std::optional<PosDraftRow> find_pos_draft(db::Connection& conn, const std::string& session_id);
void clear_pos_draft(db::Connection& conn);

}  // namespace kalvix::store
