// The id of this installation's history (`installation_history`): new when the installation is
// made (at the first use, so that every new file has its own), at a restore of a backup and at a
// reset of local data. Every answer this installation serves carries it; a puller keeps the id
// its cursor was read from, and reads an answer of another history from the start, its rows
// replacing the copies held whatever their change stamps: a computer restored or replaced may
// have stamped its changes earlier than the ones it lost (its clock behind the old one's), and
// nothing in the stamps would tell.
#pragma once

#include <string>

#include "db/database.h"

namespace kalvix::store {

// The id, made on first use (a write, once).
std::string history_id(db::Connection& conn);

// A new id in place of the one held: this file's records no longer go on from what its
// answers said before (a restore writes it into the copy being restored, a reset in its own
// transaction).
void begin_new_history(db::Connection& conn);

}  // namespace kalvix::store
