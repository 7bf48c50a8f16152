// Patients and their medical record numbers (`patients`, the `patient_mrn` counter).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "records/patient.h"
#include "store/change_stamps.h"

namespace kalvix::store {

// The newest patients first; lists stop here.
inline constexpr std::int64_t kPatientListLimit = 250;

// Fails with the no-rows text when no patient has that id.
records::PatientRecord get_patient(db::Connection& conn, const std::string& id);
// Each patient of a list in turn; the record is reused from row to row.
using PatientVisitor = std::function<void(const records::PatientRecord&)>;
// The newest patients (by registration time), at most `limit`.
void for_each_recent_patient(db::Connection& conn, const PatientVisitor& fn,
                             std::int64_t limit = kPatientListLimit);
// Patients whose name, legal name, MRN, phone or health id contains `search` (SQL LIKE: ASCII
// letters in any case; a typed % or _ keeps its wildcard meaning), newest first, at most
// `limit`. `search` is already trimmed and not empty.
void for_each_patient_match(db::Connection& conn, const std::string& search,
                            const PatientVisitor& fn, std::int64_t limit = kPatientListLimit);

// The fields a registration writes; id, MRN, created_at and record_type are not among them.
struct PatientFields {
  std::string name;
  std::string legal_name;
  std::string phone;
  std::optional<std::string> abha_id;
  std::optional<std::int64_t> age;
  std::optional<std::string> sex;
  std::optional<std::string> address;
};

// A new registered patient; created_at and record_type take the table's defaults, and its change
// time is the change clock's in the INSERT itself (store/change_clock.h).
void insert_patient(db::Connection& conn, const std::string& id, const std::string& mrn,
                    const PatientFields& fields);

// New registered patients one after another on one connection, as insert_patient writes them,
// through one prepared INSERT: a register imported in thousands of rows would otherwise compile
// the statement again for every row, with every trigger it carries (the audit trail, the search
// index, the change clock), which costs more than the row's writes. It may be used across the
// connection's transactions.
class PatientInserter {
 public:
  explicit PatientInserter(db::Connection& conn);
  void insert(const std::string& id, const std::string& mrn, const PatientFields& fields);

 private:
  db::Statement insert_;
};
// Rewrites the editable fields and moves the change stamp on from `now`; the MRN is never
// touched. With `loaded_stamp` it writes only while the patient still carries that stamp.
EditResult update_patient(db::Connection& conn, const std::string& id, const PatientFields& fields,
                          const std::string& now, const std::optional<std::string>& loaded_stamp);

// The counter of the MRNs the allocator hands out.
inline constexpr const char* kMrnCounterKey = "patient_mrn";
// The allocator's MRN of a number: "P-" and the number, padded to six digits.
std::string mrn_text(std::int64_t number);
// The number of an MRN as the allocator writes it (six digits, or more without a leading zero,
// above 0, at most kMostCounterDigits of them); nullopt for any other text, such as an MRN an
// import brought in its own form.
std::optional<std::int64_t> read_mrn(std::string_view mrn);

bool mrn_in_use(db::Connection& conn, const std::string& mrn);
// The next allocator MRN ("P-" and the counter, at least six digits) that no patient holds.
// Every number it passes over stays consumed. Run it in the transaction of the insert that uses
// the MRN, so no other writer can take the number in between.
std::string next_available_mrn(db::Connection& conn);

// Every patient whose phone is one of `phones` (the stored forms of one phone, at most
// support::kSamePhoneForms: support::same_phone_forms) and whose name is `name` once white space
// at the ends and between the words and letter case are set aside, the first registered first;
// none when no patient has both. Read through the phone's index: a phone is shared by a
// household at most.
std::vector<records::PatientRecord> find_patients_by_name_and_phone(
    db::Connection& conn, std::string_view name, const std::vector<std::string>& phones);

// The patient that carries exactly this MRN (case-sensitive), if any.
std::optional<records::PatientLookupRow> find_patient_by_mrn(db::Connection& conn,
                                                             const std::string& mrn);

}  // namespace kalvix::store
