// The `counters` table: every sequence this installation hands numbers out of (the MRN under
// `patient_mrn`, each document prefix and month under PREFIX-YYYYMM), and any other value kept
// there that must never go back. A number printed on paper opens one record only, so no row of
// it ever goes back: a reset of local data keeps the table, and a restore keeps the higher value.
#pragma once

#include "db/database.h"

namespace kalvix::store {

// Carries the counters of `from` into `into`: for each key the higher of the two values, and
// the keys that only `from` holds as they are: every key of the table, whatever it numbers.
void keep_higher_counters(db::Connection& from, db::Connection& into);

}  // namespace kalvix::store
