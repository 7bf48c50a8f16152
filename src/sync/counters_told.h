// The counters a pull tells the computer it pulls from: the highest value of each of that
// computer's counters that the puller has seen in its answers (`counter` query parameters, one
// counter each: counter=RPN-202612:42). The route that answers first raises this installation's
// counters to them, so that a computer that went back (restored from an older backup, or
// replaced by one that restored it) hands out no number another computer holds once that one has
// pulled from it.
//
// An older build's pull tells numbers it holds instead (`held` parameters: P-000042,
// PRM/2026/12/0042), and an older build's route reads only those: each side ignores what it does
// not know, so older and newer builds pull from each other in either mix.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/pool.h"
#include "store/counters.h"

namespace kalvix::sync {

inline constexpr const char* kCounterParam = "counter";
inline constexpr const char* kHeldParam = "held";

// What a request told, and who sent it (for the log).
struct CountersTold {
  std::vector<std::string> counters;  // `counter` parameters
  std::vector<std::string> held;      // an older build's `held` parameters
  std::string peer;
};

// The `counter` and `held` parameters of a request.
CountersTold counters_told(const httplib::Request& req);

// The counters an answer carries (by key, as read from it) that name a series this program
// numbers, with a value above 0: what its puller keeps.
std::vector<store::CounterValue> counters_carried_by(
    const std::map<std::string, std::int64_t>& carried);

// The query of a pull's request: its `since`, then a `counter` parameter for each value told.
std::vector<std::pair<std::string, std::string>> pull_query(
    const std::string& since, const std::vector<store::CounterValue>& counters);

// Raises this installation's counters to every value told where it is lower, writing only then,
// with a line in the log for each one raised; a value that is no whole number of at most eighteen
// digits for a series this program numbers is ignored with a line in the log. The clinic's
// Tailnet peers are trusted with counters as they are with every patient they pull.
//
// A request of an older build (`held` numbers, no `counter`): a number this computer's counter
// has passed, or one a record of its own carries (its own, or one an import brought in this form),
// raises nothing; any other is one it handed out and lost, and the counter goes past it.
//
// `what` begins the lines ("LAN sync", "Report feed"). Throws db::DbError when the counters
// cannot be read or written.
void keep_counters_told(db::Pool& pool, const CountersTold& told, const char* what);

}  // namespace kalvix::sync
