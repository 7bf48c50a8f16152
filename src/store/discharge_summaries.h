// Discharge summaries (`discharge_summaries`), one per admission.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"
#include "records/discharge_summary.h"

namespace kalvix::store {

std::optional<records::DischargeSummary> find_discharge_summary(db::Connection& conn,
                                                                const std::string& admission_id);
std::optional<std::string> discharge_summary_id(db::Connection& conn,
                                                const std::string& admission_id);

// A new summary: "final" with finalized_at when `finalized_at` is given, else a draft.
void insert_discharge_summary(db::Connection& conn, const std::string& id,
                              const std::string& admission_id,
                              const records::DischargeFields& fields,
                              const std::optional<std::string>& finalized_at);
// Replaces the nine fields and stamps updated_at; with `finalized_at` also makes it final.
void update_discharge_summary(db::Connection& conn, const std::string& id,
                              const records::DischargeFields& fields, const std::string& updated_at,
                              const std::optional<std::string>& finalized_at);

}  // namespace kalvix::store
