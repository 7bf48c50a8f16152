// The change stamp of the rows that screens edit from a copy they loaded earlier (patients,
// doctors, suppliers, products): `updated_at`, or `created_at` for a row never updated since
// (a new row and older files leave `updated_at` NULL). It is the instant text that every answer
// handing such a row to a form carries as `updatedAt`, and the one that installation sync and
// the report feeds already order these rows by.
//
// An edit sent with the stamp its form loaded writes only while the row still has that stamp, in
// the same statement as the write, so a second window's save never overwrites a change it has
// not seen. For that every write of such a row moves the stamp strictly forward, even two writes
// within one millisecond.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace kalvix::store {

// The tables whose rows carry a change stamp; each names one fixed table, never input.
enum class Stamped { kPatients, kDoctors, kSuppliers, kProducts };

// The stamp of a row, in SQL over the row's own columns.
inline constexpr const char* kChangeStampSql = "COALESCE(updated_at, created_at)";

// The value an UPDATE gives `updated_at`: the time bound as parameter `now_param` (`now_iso`),
// or one millisecond past the row's stamp when the clock has not passed it (the same
// millisecond, or a clock set back), so the stamp moves on every write. On the tables that sync
// windows read, the change clock then makes it a time after every one handed out
// (store/change_clock.h).
std::string next_change_stamp_sql(int now_param);

// The condition an edit from a form's copy adds to its WHERE: true when no stamp was sent
// (parameter `stamp_param` NULL: the write goes ahead as it always has) or the row's stamp still
// equals the one sent.
std::string unchanged_since_sql(int stamp_param);

// What an edit sent with the stamp its form loaded came to.
enum class EditResult {
  kSaved,         // the row was written
  kChangedSince,  // the row is there with another stamp: nothing was written
  kNoSuchRow,     // no row has that id: nothing was written
};

// The row's stamp; none when no row has that id.
std::optional<std::string> change_stamp(db::Connection& conn, Stamped table, const std::string& id);

// The result of an UPDATE guarded by unchanged_since_sql that changed `rows_changed` rows; looked
// up on the same connection, in the edit's transaction.
EditResult edit_result(db::Connection& conn, Stamped table, const std::string& id,
                       std::int64_t rows_changed);

// The refusal of an edit whose row has another stamp than the one its form sent: "This {patient,
// doctor, supplier, product} was changed in another window. Open it again to see the change."
std::string changed_elsewhere_text(Stamped table);

// The refusal of an edit whose form sent a stamp that is no instant at all ("", "garbage", a
// 13th month): nothing says another window changed the row, so the form is told to read it
// again rather than that it was changed. "This {patient, ...}'s last saved time sent with the
// form was not understood. Open it again and save once more."
std::string unreadable_stamp_text(Stamped table);

// Throws support::InputError with the refusal above that fits when `result` is kChangedSince:
// the unreadable stamp's when `sent` is not an instant in the stamp's form, else the changed
// elsewhere one. A stored stamp of another form still saves when sent back as it was read, since
// only an edit already refused is looked at. Any other result passes.
void refuse_if_changed_since(EditResult result, Stamped table,
                             const std::optional<std::string>& sent);

}  // namespace kalvix::store
