// Human-readable document numbers: PREFIX/YYYY/MM/NNNN, one sequence per prefix and UTC month,
// kept in the `counters` table under the key PREFIX-YYYYMM. A number a document of this computer
// already carries is passed over, as the MRN's allocator passes over an MRN in use.
//
// Which form to use:
// - Inside a write transaction (a bill, a receipt, a return drawing its number together with the
//   rows it numbers): the Connection form, on the transaction's own connection. The number is
//   then taken and given back atomically with the document: a rollback returns it.
// - Outside any transaction: either form. The Pool form borrows a connection of its own (the one
//   data function that does); never call it while the caller holds a write transaction on
//   another connection of the same database, or it waits on that caller's lock and fails with
//   "database is locked".
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"

namespace kalvix::store {

// Every prefix a document of this program is numbered under.
inline constexpr std::array<const char*, 8> kDocumentPrefixes = {"RPN", "LAB", "USG", "XRAY",
                                                                 "PRM", "SRT", "GRN", "PRT"};

std::string next_document_number(db::Connection& conn, const std::string& prefix);
std::string next_document_number(db::Pool& pool, const std::string& prefix);
// The same with an explicit clock reading (tests, data generators).
std::string next_document_number_at(db::Connection& conn, const std::string& prefix,
                                    std::chrono::system_clock::time_point now);
std::string next_document_number_at(db::Pool& pool, const std::string& prefix,
                                    std::chrono::system_clock::time_point now);

// One document number read back: its sequence's counter key and its place in the sequence.
struct DocumentNumber {
  std::string counter_key;  // PREFIX-YYYYMM
  std::int64_t sequence = 0;
};

// A number as next_document_number writes it, under one of kDocumentPrefixes: a month 01 to 12,
// the sequence above 0, padded to four digits and no further, of at most kMostCounterDigits
// digits; nullopt for any other text.
std::optional<DocumentNumber> read_document_number(std::string_view text);
// The number of `sequence` in the series of `counter_key` (PREFIX-YYYYMM).
std::string document_number_text(std::string_view counter_key, std::int64_t sequence);

// Whether a document of this computer carries the number (read_document_number's form): the
// table that stores its prefix's documents (for RPN the visits', admissions' and bills'), each
// read through the number's unique index. An old system's bill brought in by an import may carry
// one too.
bool document_number_in_use(db::Connection& conn, const std::string& number);

}  // namespace kalvix::store
