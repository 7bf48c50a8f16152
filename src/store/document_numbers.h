// Human-readable document numbers: PREFIX/YYYY/MM/NNNN, one sequence per prefix and UTC month,
// kept in the `counters` table under the key PREFIX-YYYYMM.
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

#include <chrono>
#include <string>

#include "db/pool.h"

namespace kalvix::store {

std::string next_document_number(db::Connection& conn, const std::string& prefix);
std::string next_document_number(db::Pool& pool, const std::string& prefix);
// The same with an explicit clock reading (tests, data generators).
std::string next_document_number_at(db::Connection& conn, const std::string& prefix,
                                    std::chrono::system_clock::time_point now);
std::string next_document_number_at(db::Pool& pool, const std::string& prefix,
                                    std::chrono::system_clock::time_point now);

}  // namespace kalvix::store
