#include "store/change_stamps.h"

#include <fmt/format.h>

#include "support/errors.h"
#include "support/time.h"

namespace kalvix::store {
namespace {

// The table a stamped record lives in, and the word its sentences call it by.
struct StampedKind {
  const char* table;
  const char* word;
};

StampedKind kind_of(Stamped table) {
  switch (table) {
    case Stamped::kPatients:
      return {"patients", "patient"};
    case Stamped::kDoctors:
      return {"doctors", "doctor"};
    case Stamped::kSuppliers:
      return {"suppliers", "supplier"};
    case Stamped::kProducts:
      return {"products", "product"};
  }
  return {"patients", "record"};
}

}  // namespace

std::string next_change_stamp_sql(int now_param) {
  // Both texts have the form of now_iso, so the later one is the greater text. A stamp SQLite
  // cannot read (no such text is written here) gives way to the clock.
  return fmt::format(
      "max(?{0}, COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', {1}, '+0.001 seconds'), ?{0}))", now_param,
      kChangeStampSql);
}

std::string unchanged_since_sql(int stamp_param) {
  return fmt::format("(?{0} IS NULL OR {1} = ?{0})", stamp_param, kChangeStampSql);
}

std::optional<std::string> change_stamp(db::Connection& conn, Stamped table,
                                        const std::string& id) {
  auto row = conn.fetch_optional(
      fmt::format("SELECT {} FROM {} WHERE id = ?1", kChangeStampSql, kind_of(table).table), {id});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

EditResult edit_result(db::Connection& conn, Stamped table, const std::string& id,
                       std::int64_t rows_changed) {
  if (rows_changed > 0) return EditResult::kSaved;
  return change_stamp(conn, table, id) ? EditResult::kChangedSince : EditResult::kNoSuchRow;
}

std::string changed_elsewhere_text(Stamped table) {
  return fmt::format("This {} was changed in another window. Open it again to see the change.",
                     kind_of(table).word);
}

std::string unreadable_stamp_text(Stamped table) {
  return fmt::format(
      "This {}'s last saved time sent with the form was not understood. Open it again and save "
      "once more.",
      kind_of(table).word);
}

void refuse_if_changed_since(EditResult result, Stamped table,
                             const std::optional<std::string>& sent) {
  if (result != EditResult::kChangedSince) return;
  if (sent && !support::is_iso_instant(*sent))
    throw support::InputError(unreadable_stamp_text(table));
  throw support::InputError(changed_elsewhere_text(table));
}

}  // namespace kalvix::store
