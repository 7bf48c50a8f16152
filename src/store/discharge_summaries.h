// Discharge summaries (`discharge_summaries`), one per admission.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"
#include "records/discharge_summary.h"

namespace kalvix::store {

std::optional<records::DischargeSummary> find_discharge_summary(db::Connection& conn,
                                                                const std::string& admission_id);
// The admission's summary as held: its id and the discharge type it stores.
struct HeldDischargeSummary {
  std::string id;
  std::optional<std::string> discharge_type;
};
std::optional<HeldDischargeSummary> held_discharge_summary(db::Connection& conn,
                                                           const std::string& admission_id);

// A new summary: "final" with finalized_at when `finalized_at` is given, else a draft.
void insert_discharge_summary(db::Connection& conn, const std::string& id,
                              const std::string& admission_id,
                              const records::DischargeFields& fields,
                              const std::optional<std::string>& finalized_at);
// Replaces the nine fields of `held` and stamps updated_at; with `finalized_at` also makes it
// final.
void update_discharge_summary(db::Connection& conn, const HeldDischargeSummary& held,
                              const records::DischargeFields& fields, const std::string& updated_at,
                              const std::optional<std::string>& finalized_at);

}  // namespace kalvix::store
