// The counters of another installation that this one has seen in its answers
// (`source_counters`): the reception host's on a pharmacy or lab computer, each source's on a
// reports computer. Every answer carries the counters of the computer that serves it
// (counters_carried); the puller keeps the highest value of each, and tells them back with every
// pull, so that a source that went back (restored from an older backup, or replaced by a new
// computer that restored one) raises each counter to what it had reached and hands out none of
// those numbers again. A value is only ever what the source's own counter reached: the records a
// puller holds are never read for it.
//
// They are kept by the source's module, not its address: a replaced computer is often set up
// under a new name, and it takes over the old one's series.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "db/database.h"
#include "store/counters.h"

namespace kalvix::store {

// Keeps each value where it is higher than the one held for the source (writes only then).
void keep_source_counters(db::Connection& conn, const std::string& source,
                          const std::vector<CounterValue>& values);

// What a pull tells `source`: the values held of the series in play around `now`
// (counter_keys_in_play, the two latest months being those held for the source).
std::vector<CounterValue> source_counters_to_tell(db::Connection& conn, const std::string& source,
                                                  std::chrono::system_clock::time_point now);

}  // namespace kalvix::store
