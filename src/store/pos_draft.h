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

// What a cart line selling the batch copies from the records: its product's name, its batch
// number and its expiry as stored; none for a batch not on file.
struct BatchLineTexts {
  std::string product_name;
  std::string batch_number;
  std::string expiry;
};
std::optional<BatchLineTexts> find_batch_line_texts(db::Connection& conn,
                                                    const std::string& batch_id);

}  // namespace kalvix::store
