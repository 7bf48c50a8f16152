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

// Hands out the next change time, in the form of every stored instant, and records it as handed
// out. One statement that writes the clock row: it waits for the write lock, so every time handed
// out before it belongs to a write that has committed or rolled back by then, and every time
// drawn after it is later. A `syncThrough` drawn here, before the window is read, therefore
// covers every row it can ever be asked about. Call it outside a transaction, or inside the
// write transaction whose rows it stamps.
std::string next_change_stamp(db::Connection& conn);

}  // namespace kalvix::store
