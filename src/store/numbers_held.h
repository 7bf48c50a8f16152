// The highest numbers of another installation's sequences that this one holds (`numbers_held`):
// the reception host's MRNs on a pharmacy or lab computer, each source's MRNs and document
// numbers on a reports computer. Every pull tells its source these, so that a source that went
// back (restored from an older backup, or replaced by a new computer that restored one) hands out
// none of them again. They are kept as the pulls apply what they carry.
//
// The highest alone is not enough: it may be a number the source holds itself (an MRN an import
// brought in the program's own form, above the ones its counter has reached), which the source
// passes over, and the numbers below it that it lost would go untold. So each sequence keeps its
// kNumbersKeptPerSeries highest numbers below the last of its printed width (P-999999, …/9999)
// and as many at or past it.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/database.h"
#include "store/counters.h"

namespace kalvix::store {

// How many numbers of each sequence are kept below the last of the printed width, and how many at
// or past it: the few odd numbers an import may bring above the ones handed out are passed over,
// and the highest handed out is still told. (An import of a whole register in the program's own
// form numbers from P-000001 up: the counter passes over those and goes on above them.)
inline constexpr std::size_t kNumbersKeptPerSeries = 4;

// The highest numbers of each sequence among those added, as kept (kNumbersKeptPerSeries below
// the last of the printed width, as many at or past it).
class HighestNumbers {
 public:
  void add(const NumberHeld& n);
  std::vector<NumberHeld> list() const;

 private:
  struct Kept {
    std::set<std::int64_t> below;  // under the last of the printed width
    std::set<std::int64_t> past;   // at it or past it
  };
  std::map<std::string, Kept> kept_;
};

// Keeps each number among those held of its sequence, which keeps only its highest
// (HighestNumbers' rule). Writes only where a number is new.
void keep_numbers_held(db::Connection& conn, const std::string& source,
                       const std::vector<NumberHeld>& numbers);

// Whether anything is kept for the source (a pull fills the table as it applies; one made before
// it was kept so finds the rows held then with seed_mrns_held / seed_numbers_held_from_mirror).
bool numbers_held_kept(db::Connection& conn, const std::string& source);

// The highest of the allocator's MRNs among the patients this computer holds, kept for the
// reception host (0 when none, so that it is looked for once). One read of the MRN index.
void seed_mrns_held(db::Connection& conn);

// The numbers of the mirrored rows of `source` dated from the first day of the month two months
// before `now`'s, read through the mirror's date index: those of the months a source may still
// hand out numbers in (numbers_to_tell).
void seed_numbers_held_from_mirror(db::Connection& conn, const std::string& source,
                                   std::chrono::system_clock::time_point now);

// What to tell `source` this computer holds of its sequences, highest first: of the MRN, and with
// `documents` of each document prefix in the months around `now` (the source's clock may be a day
// off this one's) and in the two latest months held (a source numbers in its own month), the
// numbers kept below the last of the printed width, and those at or past it that a counter at the
// highest of those could have reached (beyond_reach): a number of another form that merely looks
// like one (P-20231105001, an old register's) is the source's own, not one it handed out.
// Only numbers above 0.
std::vector<NumberHeld> numbers_to_tell(db::Connection& conn, const std::string& source,
                                        std::chrono::system_clock::time_point now, bool documents);

}  // namespace kalvix::store
