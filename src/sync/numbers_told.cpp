#include "sync/numbers_told.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "records/json.h"
#include "store/patients.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kalvix::sync {

NumbersTold numbers_told(const httplib::Request& req) {
  NumbersTold told;
  told.peer = req.remote_addr;
  const std::size_t count = req.get_param_value_count(kHeldParam);
  for (std::size_t i = 0; i < count; ++i)
    told.numbers.push_back(req.get_param_value(kHeldParam, i));
  return told;
}

std::vector<std::pair<std::string, std::string>> pull_query(
    const std::string& since, const std::vector<store::NumberHeld>& held) {
  std::vector<std::pair<std::string, std::string>> query = {{"since", since}};
  for (const store::NumberHeld& n : held) query.emplace_back(kHeldParam, store::number_text(n));
  return query;
}

void keep_counters_above_told(db::Pool& pool, const NumbersTold& told, NumbersTaken taken,
                              const char* what) {
  if (told.numbers.empty()) return;
  std::vector<store::NumberHeld> numbers;
  for (const std::string& text : told.numbers) {
    std::optional<store::NumberHeld> n = store::read_number_held(text);
    if (n && taken == NumbersTaken::kMrns && n->counter_key != store::kMrnCounterKey) n.reset();
    if (!n) {
      // Quoted as JSON: what a peer sent stays on its one line.
      support::log("{}: {} told a number this computer does not hand out; ignored: {}", what,
                   told.peer,
                   records::Json(support::clip_for_message(text))
                       .dump(-1, ' ', false, records::Json::error_handler_t::replace));
      continue;
    }
    numbers.push_back(*n);
  }
  if (numbers.empty()) return;
  // Lowest first within each sequence: a number lost lower down moves the counter on, and a
  // higher one is judged against the counter as it then stands.
  std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) {
    return std::tie(a.counter_key, a.value) < std::tie(b.counter_key, b.value);
  });
  auto conn = pool.acquire();
  // Read first: the write lock is taken only when a number was lost, which a source that never
  // went back never finds.
  std::vector<store::NumberHeld> lost;
  std::map<std::string, std::int64_t> next;
  for (const store::NumberHeld& n : numbers) {
    auto it = next.find(n.counter_key);
    if (it == next.end()) {
      it = next.emplace(n.counter_key, store::counter_next(*conn, n.counter_key)).first;
    }
    switch (store::judge_told_number(*conn, n, it->second)) {
      case store::ToldNumber::kPassed:
        break;
      case store::ToldNumber::kLost:
        lost.push_back(n);
        it->second = n.value + 1;
        break;
      case store::ToldNumber::kHeldHere:
        support::log("{}: {} told {}, which this computer holds itself; passed over", what,
                     told.peer, store::number_text(n));
        break;
      case store::ToldNumber::kBeyondReach:
        support::log(
            "{}: {} told {}, beyond any number this computer could have handed out; passed over",
            what, told.peer, store::number_text(n));
        break;
    }
  }
  if (lost.empty()) return;
  db::Transaction tx(*conn);
  std::vector<store::NumberHeld> raised = store::keep_counters_above(*conn, lost);
  tx.commit();
  for (const store::NumberHeld& n : raised) {
    support::log("{}: {} holds {}; this computer's numbers go on after it", what, told.peer,
                 store::number_text(n));
  }
}

}  // namespace kalvix::sync
