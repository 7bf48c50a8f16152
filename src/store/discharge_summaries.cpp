/*
 * Stores an admission's discharge summary as a row of `discharge_summaries`, found by admission id
 * and updated by its own id. held_discharge_summary fetches just what update_discharge_summary
 * needs: the row's id and its stored discharge type. In both writes the presence of `finalized_at`
 * decides whether the summary becomes final.
 */
#include "store/discharge_summaries.h"

namespace kalvix::store {

std::optional<records::DischargeSummary> find_discharge_summary(db::Connection& conn,
                                                                const std::string& admission_id) {
  // The columns are read by position below, so a column added or moved here must shift the indexes
  // with it. Fields read with opt_text may be NULL and then stay empty optionals.
  auto row = conn.fetch_optional(
      "SELECT id, admission_id, status, diagnosis, clinical_course, condition_at_discharge, "
      "condition_note, medications, follow_up_instructions, follow_up_date, discharging_doctor, "
      "discharge_type, finalized_at FROM discharge_summaries WHERE admission_id = ?1",
      {admission_id});
  if (!row) return std::nullopt;
  const db::Row& r = *row;
  records::DischargeSummary s;
  s.id = r[0].as_text();
  s.admission_id = r[1].as_text();
  s.status = r[2].as_text();
  s.fields.diagnosis = r[3].opt_text();
  s.fields.clinical_course = r[4].opt_text();
  s.fields.condition_at_discharge = r[5].opt_text();
  s.fields.condition_note = r[6].opt_text();
  s.fields.medications = r[7].opt_text();
  s.fields.follow_up_instructions = r[8].opt_text();
  s.fields.follow_up_date = r[9].opt_text();
  s.fields.discharging_doctor = r[10].opt_text();
  s.fields.discharge_type = r[11].opt_text();
  s.finalized_at = r[12].opt_text();
  return s;
}

// The type read here is what update_discharge_summary compares with, so it must still be the
// stored one when the update runs: if it has changed in between, an edit that matches the old type
// leaves the column out and the newer type stays.
std::optional<HeldDischargeSummary> held_discharge_summary(db::Connection& conn,
                                                           const std::string& admission_id) {
  auto row = conn.fetch_optional(
      "SELECT id, discharge_type FROM discharge_summaries WHERE admission_id = ?1", {admission_id});
  if (!row) return std::nullopt;
  return HeldDischargeSummary{(*row)[0].as_text(), (*row)[1].opt_text()};
}

void insert_discharge_summary(db::Connection& conn, const std::string& id,
                              const std::string& admission_id, const records::DischargeFields& f,
                              const std::optional<std::string>& finalized_at) {
  // Status and time come from the same optional, so a row inserted as 'final' has its time and a
  // 'draft' has NULL there.
  conn.execute(
      "INSERT INTO discharge_summaries (id, admission_id, status, diagnosis, clinical_course, "
      "condition_at_discharge, condition_note, medications, follow_up_instructions, "
      "follow_up_date, discharging_doctor, discharge_type, finalized_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      {id, admission_id, finalized_at ? "final" : "draft", f.diagnosis, f.clinical_course,
       f.condition_at_discharge, f.condition_note, f.medications, f.follow_up_instructions,
       f.follow_up_date, f.discharging_doctor, f.discharge_type, finalized_at});
}

void update_discharge_summary(db::Connection& conn, const HeldDischargeSummary& held,
                              const records::DischargeFields& f, const std::string& updated_at,
                              const std::optional<std::string>& finalized_at) {
  // The order fixes the parameter numbers: the id is ?1, the type ?10 and `updated_at` ?11.
  db::Params params{held.id,
                    f.diagnosis,
                    f.clinical_course,
                    f.condition_at_discharge,
                    f.condition_note,
                    f.medications,
                    f.follow_up_instructions,
                    f.follow_up_date,
                    f.discharging_doctor,
                    f.discharge_type,
                    updated_at};
  // The type is named only when it changes: a statement that writes it carries the trigger that
  // moves the admission, and compiling that on every save of the narrative costs each save.
  const bool type_changes = f.discharge_type != held.discharge_type;
  std::string sql =
      "UPDATE discharge_summaries SET diagnosis = ?2, clinical_course = ?3, "
      "condition_at_discharge = ?4, condition_note = ?5, medications = ?6, "
      "follow_up_instructions = ?7, follow_up_date = ?8, discharging_doctor = ?9, ";
  // An unchanged type stays bound as ?10 though the text does not name it. The explicit numbers
  // keep ?11 in place, and SQLite counts parameters by the highest number used, so eleven values
  // still fit. Clearing a stored type counts as a change and writes NULL.
  sql += type_changes ? "discharge_type = ?10, " : "";
  if (finalized_at) {
    // The twelfth value is added only in the branch whose text names ?12, since SQLite rejects a
    // binding beyond the statement's highest number.
    params.emplace_back(*finalized_at);
    sql += "updated_at = ?11, status = 'final', finalized_at = ?12 WHERE id = ?1";
  } else {
    // Status and `finalized_at` are left alone here, so saving a final summary without a time
    // keeps it final with its earlier time; it does not go back to draft.
    sql += "updated_at = ?11 WHERE id = ?1";
  }
  conn.execute(sql, params);
}

}  // namespace kalvix::store
