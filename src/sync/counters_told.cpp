#include "sync/counters_told.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "records/json.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kalvix::sync {
namespace {

// Quoted as JSON: what a peer sent stays on its one line.
std::string quoted(const std::string& text) {
  return records::Json(support::clip_for_message(text))
      .dump(-1, ' ', false, records::Json::error_handler_t::replace);
}

// The values an older build's numbers stand for: one past each number it holds that this
// computer's counter would still hand out and no record of its own carries. Lowest first within
// each series, against the counter as the numbers before it left it.
std::vector<store::CounterValue> values_of_numbers_held(db::Connection& conn,
                                                        const CountersTold& told,
                                                        const char* what) {
  std::vector<store::NumberHeld> numbers;
  for (const std::string& text : told.held) {
    if (auto n = store::read_number_held(text)) {
      numbers.push_back(*n);
    } else {
      support::log("{}: {} told a number this computer does not hand out; ignored: {}", what,
                   told.peer, quoted(text));
    }
  }
  std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) {
    return std::tie(a.counter_key, a.value) < std::tie(b.counter_key, b.value);
  });
  std::map<std::string, std::int64_t> next;
  std::vector<store::CounterValue> values;
  for (const store::NumberHeld& n : numbers) {
    auto it = next.find(n.counter_key);
    if (it == next.end()) {
      it = next.emplace(n.counter_key, store::counter_next(conn, n.counter_key)).first;
    }
    if (it->second > n.value) continue;
    if (store::number_held_here(conn, n)) {
      support::log("{}: {} told {}, which this computer holds itself; passed over", what, told.peer,
                   store::number_text(n));
      continue;
    }
    it->second = n.value + 1;
    values.push_back({n.counter_key, n.value + 1});
  }
  return values;
}

}  // namespace

CountersTold counters_told(const httplib::Request& req) {
  CountersTold told;
  told.peer = req.remote_addr;
  for (std::size_t i = 0, n = req.get_param_value_count(kCounterParam); i < n; ++i)
    told.counters.push_back(req.get_param_value(kCounterParam, i));
  for (std::size_t i = 0, n = req.get_param_value_count(kHeldParam); i < n; ++i)
    told.held.push_back(req.get_param_value(kHeldParam, i));
  return told;
}

std::vector<store::CounterValue> counters_carried_by(
    const std::map<std::string, std::int64_t>& carried) {
  std::vector<store::CounterValue> out;
  for (const auto& [key, next] : carried) {
    if (store::numbered_series(key) && next > 0) out.push_back({key, next});
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> pull_query(
    const std::string& since, const std::vector<store::CounterValue>& counters) {
  std::vector<std::pair<std::string, std::string>> query = {{"since", since}};
  for (const store::CounterValue& c : counters) {
    query.emplace_back(kCounterParam, store::counter_told_text(c));
  }
  return query;
}

void keep_counters_told(db::Pool& pool, const CountersTold& told, const char* what) {
  if (told.counters.empty() && told.held.empty()) return;
  auto conn = pool.acquire();
  std::vector<store::CounterValue> values;
  if (!told.counters.empty()) {
    // A newer pull tells counters; numbers it may send beside them are an older build's view.
    for (const std::string& text : told.counters) {
      if (auto v = store::read_counter_told(text)) {
        values.push_back(std::move(*v));
      } else {
        support::log("{}: {} told a counter this computer does not keep; ignored: {}", what,
                     told.peer, quoted(text));
      }
    }
  } else {
    values = values_of_numbers_held(*conn, told, what);
  }
  // Read first: the write lock is taken only when a counter is behind, which a source that never
  // went back never finds.
  if (store::counters_behind(*conn, values).empty()) return;
  db::Transaction tx(*conn);
  const std::vector<store::CounterValue> raised = store::raise_counters(*conn, values);
  tx.commit();
  for (const store::CounterValue& v : raised) {
    support::log("{}: {} told counter {} at {}; this computer's next number of it is {}", what,
                 told.peer, v.counter_key, v.next, store::number_text({v.counter_key, v.next}));
  }
}

}  // namespace kalvix::sync
