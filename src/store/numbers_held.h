// The highest numbers of another installation's sequences that this one holds (`numbers_held`):
// the reception host's MRNs on a pharmacy or lab computer, each source's MRNs and document
// numbers on a reports computer. Every pull tells its source these, so that a
// source that went back (restored from an older backup, or replaced by a new computer that
// restored one) hands out none of them again. They are kept as the pulls apply what they carry.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "db/database.h"
#include "store/counters.h"

namespace kalvix::store {

// The highest number of each sequence among those added.
class HighestNumbers {
 public:
  void add(const NumberHeld& n);
  std::vector<NumberHeld> list() const;

 private:
  std::map<std::string, std::int64_t> highest_;
};

// Keeps each number as the highest held of its sequence where it is higher than the one kept.
void keep_numbers_held(db::Connection& conn, const std::string& source,
                       const std::vector<NumberHeld>& numbers);

// Whether anything is kept for the source (a pull fills the table as it applies; one made before
// it existed finds the rows held then with seed_mrns_held / seed_numbers_held_from_mirror).
bool numbers_held_kept(db::Connection& conn, const std::string& source);

// The highest of the allocator's MRNs among the patients this computer holds, kept for the
// reception host (0 when none, so that it is looked for once). One read of the MRN index.
void seed_mrns_held(db::Connection& conn);

// The numbers of the mirrored rows of `source` dated from the first day of the month two months
// before `now`'s, read through the mirror's date index: those of the months a source may still
// hand out numbers in (numbers_to_tell).
void seed_numbers_held_from_mirror(db::Connection& conn, const std::string& source,
                                   std::chrono::system_clock::time_point now);

// What to tell `source` this computer holds of its sequences: the highest MRN, and with
// `documents` for each document prefix the highest number of the months around `now` (the
// source's clock may be a day off this one's) and of the two latest months held (a source
// numbers in its own month). Only numbers above 0.
std::vector<NumberHeld> numbers_to_tell(db::Connection& conn, const std::string& source,
                                        std::chrono::system_clock::time_point now, bool documents);

}  // namespace kalvix::store
