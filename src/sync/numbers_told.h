// Numbers another installation tells it holds of this one's sequences. Every pull carries them
// (the `held` query parameters, one number each, as it is written: P-000042, PRM/2026/12/0042),
// and the route that answers it first keeps this installation's counters above those it lost,
// so that a computer that went back (restored from an older backup, or replaced by one that
// restored it) hands out no number another computer holds once that one has pulled from it. An
// older peer sends one number of a sequence or none, and an older source reads them all and goes
// on after the highest: the parameter is optional both ways.
#pragma once

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include "db/pool.h"
#include "store/counters.h"

namespace kalvix::sync {

inline constexpr const char* kHeldParam = "held";

// What a request told, and who sent it (for the log).
struct NumbersTold {
  std::vector<std::string> numbers;
  std::string peer;
};

// The `held` parameters of a request.
NumbersTold numbers_told(const httplib::Request& req);

// The query of a pull's request: its `since`, then a `held` parameter for each number told.
std::vector<std::pair<std::string, std::string>> pull_query(
    const std::string& since, const std::vector<store::NumberHeld>& held);

// Which numbers a route takes: the installation-sync host's only MRNs (its clients hold no
// document of it), the report feed's both.
enum class NumbersTaken { kMrns, kMrnsAndDocuments };

// Raises this installation's counters above every number told that it could have handed out and
// holds no longer (store::judge_told_number), writing only then, with a line in the log for each
// one raised. A number it holds itself (its own, or one an import brought in this form), and one
// far beyond anything it could have handed out (store::beyond_reach), are passed over with a line
// in the log; a number of another form, or one no counter could hand out, is ignored with a line
// in the log. `what` begins the lines ("LAN sync", "Report feed"). Throws db::DbError when the
// counters cannot be read or written.
void keep_counters_above_told(db::Pool& pool, const NumbersTold& told, NumbersTaken taken,
                              const char* what);

}  // namespace kalvix::sync
