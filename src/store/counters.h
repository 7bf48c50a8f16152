// The `counters` table: every sequence this installation hands numbers out of (the MRN under
// `patient_mrn`, each document prefix and month under PREFIX-YYYYMM), and any other value kept
// there that must never go back. A number printed on paper opens one record only, so no row of
// it ever goes back: a reset of local data keeps the table, and a restore keeps the higher value.
// Nor does a sequence hand out a number that another computer of the site holds: the computers
// that pull from this one tell it, with each pull, the highest of its numbers they hold, and the
// sequence goes on after them (keep_counters_above).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

// A counter is a 64-bit integer: numbers of up to eighteen digits leave it room to go on. A
// number told with more is none this program could hand out.
inline constexpr std::size_t kMostCounterDigits = 18;

// Carries the counters of `from` into `into`: for each key the higher of the two values, and
// the keys that only `from` holds as they are: every key of the table, whatever it numbers.
void keep_higher_counters(db::Connection& from, db::Connection& into);

// One number of a sequence of this program: the counter that hands it out and the number.
struct NumberHeld {
  std::string counter_key;  // 'patient_mrn', or PREFIX-YYYYMM
  std::int64_t value = 0;

  bool operator==(const NumberHeld&) const = default;
};

// An MRN or a document number as this program writes them (read_mrn, read_document_number);
// nullopt for any other text.
std::optional<NumberHeld> read_number_held(std::string_view text);
// The number as it is written: P-000042, PRM/2026/12/0042.
std::string number_text(const NumberHeld& number);

// The last number of a sequence's printed width: P-999999 for the MRN, …/9999 for a month's
// serial of a document prefix. Numbers past it are written wider.
std::int64_t last_of_printed_width(std::string_view counter_key);

// Whether `number` lies beyond anything a counter that hands out `next` next could have handed
// out: at or past the last number of its printed width while the counter is more than a tenth of
// the width's numbers below that (before P-900000, before …/9000), or a month's serial of five
// digits or more while the month's counter is still within four. A computer that went back
// (restored from an older backup, or replaced by one that restored it) lost what it handed out
// since the backup, which a clinic's weeks never make a tenth of the width; a number told so far
// ahead would only widen every number it prints from then on.
bool beyond_reach(const NumberHeld& number, std::int64_t next);

// The number the counter hands out next: 1 for a counter not yet used.
std::int64_t counter_next(db::Connection& conn, const std::string& counter_key);

// Whether a record of this computer carries the number: a patient its MRN (its own, or one an
// import brought in this form), a visit, admission, bill, return or goods receipt its document
// number. Each is one read of the column's unique index.
bool number_held_here(db::Connection& conn, const NumberHeld& number);

// How a number another computer tells it holds stands with this computer's sequences.
enum class ToldNumber {
  kPassed,      // the counter has passed it already: nothing to do
  kLost,        // this computer could have handed it out and holds it no longer: the counter goes
                // past it
  kHeldHere,    // a record of this computer carries it (number_held_here): passed over
  kBeyondReach  // beyond_reach of the counter: passed over
};
// Judges `number` against the counter's next number `next` (counter_next, or a higher one the
// caller has already raised it to).
ToldNumber judge_told_number(db::Connection& conn, const NumberHeld& number, std::int64_t next);

// The numbers whose counter would still hand them out (or one below them): a counter at or below
// the number, or none yet.
std::vector<NumberHeld> counters_behind(db::Connection& conn,
                                        const std::vector<NumberHeld>& numbers);
// Raises every counter named so that it hands out nothing at or below its number, and answers
// the numbers it had to raise a counter for (counters_behind). Run it in a write transaction.
std::vector<NumberHeld> keep_counters_above(db::Connection& conn,
                                            const std::vector<NumberHeld>& numbers);

}  // namespace kalvix::store
