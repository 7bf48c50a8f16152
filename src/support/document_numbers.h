// Human-readable document numbers: PREFIX/YYYY/MM/NNNN, one sequence per prefix and UTC month.
#pragma once

#include <chrono>
#include <string>

#include "db/database.h"

namespace kalvix::support {

std::string next_document_number(db::Pool& pool, const std::string& prefix);
// The same with an explicit clock reading (tests).
std::string next_document_number_at(db::Pool& pool, const std::string& prefix,
                                    std::chrono::system_clock::time_point now);

}  // namespace kalvix::support
