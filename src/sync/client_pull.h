// A client's pull of registered patients, doctors and the doctor lookup lists from the reception
// host: two phases (patients, then lookups with doctors), each one GET, an apply of the answer in
// short transactions that do not audit it again, and one cursor update once all of it is in.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/pool.h"
#include "sync/http_client.h"
#include "sync/one_pull.h"

namespace kalvix::sync {

// How far behind its cursor each pull asks again. The host stamps a row's change time before
// the row commits; a row stamped just before the host took its window's end but committed just
// after the window was read would otherwise fall between two windows and never be sent. Two
// minutes covers a writer that waited out the database's busy limits many times over. (A host
// that draws its window's end from its change clock has no such rows; older hosts may.)
inline constexpr std::chrono::seconds kCursorOverlap{120};

// What a failed GET of a pull says, each followed by the failure's description.
struct PullTexts {
  const char* unavailable;  // "Reception host is unavailable: "
  const char* rejected;     // "Patient sync was rejected: "
  const char* invalid;      // "Invalid patient sync response: "
};

// The body of a pull's answer; otherwise throws PullCancelled, or SyncError with the text for
// the failure.
std::string pulled_body(HttpGetResult r, const PullTexts& texts);

struct PullOutcome {
  // Pulled rows kept out because they clash with this computer's own records, in the words
  // the sync status shows; none when everything applied.
  std::optional<std::string> clash_report;
};

// One pull, its outcome recorded in the configuration row (nothing when cancelled). A pull asked
// for while another runs on the same database in this program (the background loop's and a
// refresh by hand) waits for that one and answers its outcome, recorded once; when that one was
// cancelled, it pulls itself. Throws as sync_client does, after recording.
PullOutcome sync_and_record(db::Pool& pool, const std::atomic<bool>* cancel = nullptr);

// One pull. Throws SyncError or db::DbError with the message to record, or PullCancelled.
PullOutcome sync_client(db::Pool& pool, const std::atomic<bool>* cancel = nullptr);
PullOutcome sync_from_host(db::Pool& pool, const std::string& host_url,
                           const std::atomic<bool>* cancel = nullptr);
void pull_patients(db::Pool& pool, const std::string& host_url,
                   const std::atomic<bool>* cancel = nullptr);
void pull_doctors(db::Pool& pool, const std::string& host_url,
                  const std::atomic<bool>* cancel = nullptr);

// The `since` a pull sends for a cursor: the cursor moved back by kCursorOverlap (not before
// the epoch). A cursor that is not a time (an older build stored whatever a source sent) is read
// from the start: sent as it is, it would ask for a window that holds nothing, and the rows
// between it and the next answer's end would never come.
std::string since_with_overlap(const std::string& cursor);

// Refuses an answer whose `syncThrough` is not a time this computer can keep (support::parse_iso:
// the program's own shape, a day and time that exist, within the clock's years) with the
// answer's invalid text: kept as the cursor, it would be sent back as a `since` that no window
// follows, and nothing of the answer is applied before this check.
void check_sync_through(const std::string& sync_through, const PullTexts& texts);

// How far another computer's clock may run ahead of this one's: a clinic's computers differ by a
// clock that keeps local time as UTC (at most fourteen hours) or a day's date set wrong, and the
// two together stay within two days. A `syncThrough` further ahead is no time its source could
// have given (a stand-in's, or a clock once set years ahead).
inline constexpr std::chrono::hours kClockSpread{48};

// Whether an answer's `syncThrough` lies ahead of this computer's clock by more than
// kClockSpread, with a line in the log: its rows are applied, but kept as the cursor it would be
// sent back as a `since` after which the source's next windows hold nothing, and its changes
// would arrive a pull late. The cursor then stays where it was. `what` names the feed in the line.
bool end_far_ahead(const std::string& what, const std::string& cursor,
                   const std::string& sync_through,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Whether an answer is of another history than the one the cursor was read from, with a line in
// the log: its history's id differs from the cursor's (the source was restored, reset, or replaced
// by a computer that restored its backup). Where either id is unknown (an older build names none;
// a cursor kept by one has none), an answer whose `syncThrough` is earlier than the cursor shows
// it: the source's change clock never goes back within one history. The pull then reads
// everything again from the start at once, and the rows replace the copies held whatever their
// stamps: the source may have stamped its changes before the cursor (its clock behind the old
// one's) and never send them otherwise.
bool history_changed(const std::string& what, const std::string& cursor,
                     const std::optional<std::string>& cursor_history,
                     const std::string& sync_through,
                     const std::optional<std::string>& answer_history);

// Records a pull's outcome in the configuration row; a failure to record is ignored.
void set_sync_result(db::Pool& pool, const std::optional<std::string>& error);
void record_pull_success(db::Pool& pool, const PullOutcome& outcome);

// The clash report made from the rows kept out (none when there are none).
std::optional<std::string> clash_report(db::Connection& conn);

}  // namespace kalvix::sync
