// Registered patients, doctors and doctor lookup lists as installation sync reads them on the
// host and writes them on a client.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/lan_sync.h"
#include "store/doctors.h"

namespace kalvix::store {

// Registered patients whose change time (updated_at, else created_at) lies after `since` and
// not after `through`, oldest change first, then by id. Reads through the change-time index.
std::vector<records::SyncPatient> list_patients_changed(db::Connection& conn,
                                                        const std::string& since,
                                                        const std::string& through);
// The same window over doctors.
std::vector<records::SyncDoctor> list_doctors_changed(db::Connection& conn,
                                                      const std::string& since,
                                                      const std::string& through);
// Every entry of one lookup list, ordered by name.
std::vector<records::SyncLookup> list_lookup_entries(db::Connection& conn, DoctorLookup list);

// Inside an apply transaction: while the suppression row exists the audit triggers stay silent.
void suppress_audit_capture(db::Connection& conn);
void release_audit_capture(db::Connection& conn);

// The answer a pull applies: the cursor it moves ('patients' or 'doctors'), its `syncThrough`,
// the latest change time the host as it now is had handed out when it answered, and the id of the
// host's history (none from an older build).
struct AppliedAnswer {
  std::string entity;
  std::string through;
  std::optional<std::string> history;
  // The first answer read of a history other than the cursor's, read from the start: its rows
  // replace the copies held whatever their stamps.
  bool replaces = false;
  // With `replaces`: the cursor the pull began at. An older host names no history, so an answer
  // begun at or after that cursor is one of the host as it was, which this answer's end replaces.
  std::optional<std::string> stale_from;
};

// In the first batch of an answer's apply, before any row it carries: records its history and,
// with `through_kept`, its `syncThrough` as the latest begun (of the same history the later of it
// and the one on file, unless that one is of the host as it was: `stale_from`; of another
// history, in its place).
void begin_answer(db::Connection& conn, const AppliedAnswer& answer, bool through_kept);
// Whether the latest answer begun is of this answer's history: another program on this file may
// have begun one of a newer history since, whose rows are the host's as it now is.
bool answer_current(db::Connection& conn, const AppliedAnswer& answer);
// Whether an answer of the same history later than this one has begun to apply (its latest begun
// lies after this answer's `syncThrough`): a second program on the file pulled meanwhile.
bool later_answer_begun(db::Connection& conn, const AppliedAnswer& answer);

// A pulled patient or doctor replaces the copy held when its change stamp (updated_at, else
// created_at) is later, the stamps compared as text as the host's windows compare them: an
// answer fetched earlier but applied later (two programs on one file pulling at once, over a
// slow link) never puts an older copy back. A copy held with the same stamp is the same copy and
// is not written again (every pull reads a little behind its cursor). Every held row has a stamp:
// created_at is never empty.
//
// An answer that `replaces` (of a history other than the cursor's: the host was restored,
// replaced or reset, perhaps on a computer whose clock runs behind the old one's) replaces the
// copy whatever its stamp, unless a later answer of its history has begun to apply since
// (later_answer_begun), which may have brought a later copy. An answer no longer current
// (answer_current) writes nothing.
//
// Inserts the pulled patient as registered, or overwrites every column but created_at and
// record_type of the registered row with its id (a local walk-in with that id is left alone).
void upsert_synced_patient(db::Connection& conn, const records::SyncPatient& p,
                           const AppliedAnswer& answer);
// Inserts the pulled doctor or overwrites every column but id and created_at.
void upsert_synced_doctor(db::Connection& conn, const records::SyncDoctor& d,
                          const AppliedAnswer& answer);

// Inserts the entry or renames the entry with its id. An entry of this computer that holds the
// name under another id (the host's former one) gives way: the doctors that name it are
// re-pointed to the pulled entry and it is removed, all of it or nothing (a savepoint inside the
// caller's transaction), without audit events under the suppression. A lookup entry carries no
// change stamp: its list comes whole with every answer, as of the answer's end, so an entry
// held under its name gives way only to an answer still current that no later answer has begun to
// apply over (answer_current, later_answer_begun for 'doctors'); otherwise the pulled entry is
// left out.
void upsert_synced_lookup(db::Connection& conn, DoctorLookup list, const records::SyncLookup& l,
                          const AppliedAnswer& answer);

// A pulled row that could not be applied on this computer.
struct SyncClash {
  std::string entity;  // 'patients', 'doctors' or a lookup table
  std::string record_id;
  std::string label;  // how the clinic finds it: "patient MRN ...", "doctor ..."
  std::string reason;
  std::string payload_json;  // the row as pulled, applied again at the next pull
};

std::vector<SyncClash> list_sync_clashes(db::Connection& conn);
void record_sync_clash(db::Connection& conn, const SyncClash& clash, const std::string& now);
void clear_sync_clash(db::Connection& conn, const std::string& entity,
                      const std::string& record_id);

}  // namespace kalvix::store
