// The installation's change clock. Installation sync and the report feeds send a reader the rows
// whose change time lies after its cursor and not after the answer's `syncThrough`; were those
// times read from the computer's clock, a clock set back (or set right after running ahead)
// would stamp rows before windows already answered, and no reader would ask for them again.
//
// So every change time that a window reads, and every `syncThrough`, is drawn from one clock that
// never goes back: the later of the computer's clock and one millisecond past the last time
// handed out. It is the `counters` row 'change_clock' (one past the last time handed out, in
// milliseconds since 1970), so it is shared by every program that has the file open and kept
// with the other counters. The rows' times are drawn by the database's own triggers, in the
// writer's transaction, for every table a window reads (the change-clock migration); the dates
// people read (created_at, bill, visit and payment dates) stay the computer's clock, and a drawn
// time that differs from them goes into updated_at.
#pragma once

#include <string>

#include "db/database.h"

namespace kalvix::store {

inline constexpr const char* kChangeClockKey = "change_clock";

// Hands out the end of a change window (a `syncThrough`), in the form of every stored instant:
// the later of the computer's clock and one millisecond past the last time handed out. It
// records the millisecond after it as handed out too, so every change time drawn later lies
// after it and none equals it (a row that takes exactly the last time handed out keeps it
// without a draw). One statement that writes the clock row: it waits for the write lock, so
// every time handed out before it belongs to a write that has committed or rolled back by then.
// Drawn before the window is read, it therefore covers every row the window can ever be asked
// for. Call it outside a transaction.
std::string next_sync_through(db::Connection& conn);

// The time the change clock hands out next, in SQL: what a writer that changes a row's shown
// values may set its `updated_at` to in the same statement, so that the row is written once (the
// touch trigger, given no new time, would write it a second time) and the clock's update trigger
// only records the time as handed out.
inline constexpr const char* kNextChangeTimeSql = "(SELECT stamp FROM change_clock_next)";

// The `updated_at` that an INSERT of a new row gives it in SQL, so that the change clock's insert
// trigger finds the row stamped already and writes it no second time (a register imported in
// thousands of rows a second would otherwise be written twice over): NULL while the clock's next
// time is the computer's now, which the row's creation time (its column default, read from the
// same clock in the same statement) then is; else that next time. The trigger still corrects a
// row stamped otherwise, so a writer that leaves it out stays right, only slower.
inline constexpr const char* kNewRowChangeTimeSql =
    "NULLIF((SELECT stamp FROM change_clock_next), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

}  // namespace kalvix::store
