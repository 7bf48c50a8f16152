// The `counters` table: every sequence this installation hands numbers out of (the MRN under
// `patient_mrn`, each document prefix and month under PREFIX-YYYYMM), and any other value kept
// there that must never go back. A number printed on paper opens one record only, so no row of
// it ever goes back: a reset of local data keeps the table, and a restore keeps the higher value.
// Nor does a sequence hand out a number that another computer of the site holds: every answer
// this installation serves carries its counters (counters_carried), the computers that pull
// from it keep the highest of each they have seen and tell them back with every pull, and each
// counter is raised to what it is told (raise_counters), never lowered.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

// A counter is a 64-bit integer: numbers of up to eighteen digits leave it room to go on. A
// value told with more is none this program could hand out.
inline constexpr std::size_t kMostCounterDigits = 18;

// Carries the counters of `from` into `into`: for each key the higher of the two values, and
// the keys that only `from` holds as they are: every key of the table, whatever it numbers.
void keep_higher_counters(db::Connection& from, db::Connection& into);

// One counter of a number series: its key and the number it hands out next.
struct CounterValue {
  std::string counter_key;  // 'patient_mrn', or PREFIX-YYYYMM
  std::int64_t next = 0;

  bool operator==(const CounterValue&) const = default;
};

// Whether the key names a series this program numbers: 'patient_mrn', or one of the document
// prefixes, '-', a four-digit year and a month 01 to 12.
bool numbered_series(std::string_view counter_key);

// A counter as a pull tells it back ("RPN-202612:42"), and read back: the key of a numbered
// series and a whole number of 1 to kMostCounterDigits digits; nullopt for anything else.
std::string counter_told_text(const CounterValue& value);
std::optional<CounterValue> read_counter_told(std::string_view text);

// The keys of the series whose counters an answer carries and a pull tells back: the MRN's and,
// for each document prefix, the months before, of and after `now` (two computers' clocks may
// stand a day apart) and the two latest months `latest_months` finds for the prefix (a source
// numbers in its own month, whatever this clock says). `latest_months` answers keys of the
// prefix, latest first.
std::vector<std::string> counter_keys_in_play(
    std::chrono::system_clock::time_point now,
    const std::function<std::vector<std::string>(const std::string& prefix)>& latest_months);

// What every answer of this installation carries: its counters of the keys in play
// (counter_keys_in_play) that it has (a series it never numbered in has no row).
std::vector<CounterValue> counters_carried(db::Connection& conn,
                                           std::chrono::system_clock::time_point now);

// The values that would raise a counter: higher than the counter's value, or of a counter not yet
// used. Reads only.
std::vector<CounterValue> counters_behind(db::Connection& conn,
                                          const std::vector<CounterValue>& values);
// Raises every counter named to its value where it is lower (never lowers one), and answers the
// values it raised a counter to. Run it in a write transaction.
std::vector<CounterValue> raise_counters(db::Connection& conn,
                                         const std::vector<CounterValue>& values);

// One number of a series of this program: the counter that hands it out and the number. An older
// build's pull tells the numbers it holds (P-000042, PRM/2026/12/0042) instead of counters.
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

// The number the counter hands out next: 1 for a counter not yet used.
std::int64_t counter_next(db::Connection& conn, const std::string& counter_key);

// Whether a record of this computer carries the number: a patient its MRN (its own, or one an
// import brought in this form), a visit, admission, bill, return or goods receipt its document
// number (an old system's bill brought in by an import included). Each is one read of the
// column's unique index. Every series passes over such a number when it hands one out.
bool number_held_here(db::Connection& conn, const NumberHeld& number);

}  // namespace kalvix::store
