#include "commands/patients.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "app/command.h"
#include "commands/json_lists.h"
#include "commands/registered_data.h"
#include "db/live_restore.h"
#include "records/patient.h"
#include "store/change_stamps.h"
#include "store/patients.h"
#include "support/ids.h"
#include "support/phone_numbers.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::trimmed;
using app::trimmed_or_null;
using app::within_limit;
using support::TextKind;

namespace {

using support::phone_digits;

// Ages are whole years; none beyond this is a person's.
constexpr std::int64_t kMaxAgeYears = 150;

std::optional<std::string> age_problem(const std::optional<std::int64_t>& age) {
  if (age && (*age < 0 || *age > kMaxAgeYears)) {
    return fmt::format("Age must be between 0 and {} years.", kMaxAgeYears);
  }
  return std::nullopt;
}

}  // namespace

store::PatientFields checked_patient_fields(const TypedPatient& typed) {
  store::PatientFields f;
  f.name = trimmed(typed.name);
  if (f.name.empty()) throw CommandError("Patient name is required");
  f.phone = phone_digits(typed.phone);
  if (f.phone.empty()) throw CommandError("Phone number is required");
  f.name = within_limit(std::move(f.name), TextKind::name, "Patient name");
  const std::string typed_phone =
      within_limit(trimmed(typed.phone), TextKind::name, "Phone number");
  if (auto problem = support::typed_phone_problem(typed_phone)) throw CommandError(*problem);
  f.legal_name = within_limit(trimmed_or_null(typed.legal_name).value_or(f.name), TextKind::name,
                              "Legal name");
  f.abha_id = within_limit(trimmed_or_null(typed.abha_id), TextKind::name, "National Health ID");
  // Not upper-cased: anything but M, F or O is refused by the table's own check.
  f.sex = trimmed_or_null(typed.sex);
  f.address = within_limit(trimmed_or_null(typed.address), TextKind::note, "Address");
  if (auto problem = age_problem(typed.age)) throw CommandError(*problem);
  f.age = typed.age;
  return f;
}

records::PatientRecord register_new_patient(db::Connection& conn, const store::PatientFields& f) {
  const std::string patient_id = support::new_id();
  store::insert_patient(conn, patient_id, store::next_available_mrn(conn), f);
  return store::get_patient(conn, patient_id);
}

namespace {

Json save_patient(CommandContext& ctx) {
  auto id = ctx.opt_str("id");
  TypedPatient typed;
  typed.name = ctx.str("name");
  typed.legal_name = ctx.opt_str("legalName");
  typed.phone = ctx.str("phone");
  typed.abha_id = ctx.opt_str("abhaId");
  typed.age = ctx.opt_i64("age");
  typed.sex = ctx.opt_str("sex");
  typed.address = ctx.opt_str("address");
  // The change stamp the form loaded the patient with; none from a caller that edits without a
  // form (the save then goes ahead as it always has).
  auto loaded_stamp = ctx.opt_str("updatedAt");

  auto conn = ctx.pool().acquire();
  ensure_registered_data_writable(*conn);
  const store::PatientFields f = checked_patient_fields(typed);

  // One write transaction: the MRN is drawn, checked and used with no import taking it in
  // between, and the answer is the record this save left, with its own change stamp, whatever
  // another window saves next.
  db::Transaction tx(*conn);
  records::PatientRecord saved;
  if (!id) {
    saved = register_new_patient(*conn, f);
  } else {
    store::refuse_if_changed_since(
        store::update_patient(*conn, *id, f, support::now_iso(), loaded_stamp),
        store::Stamped::kPatients, loaded_stamp);
    saved = store::get_patient(*conn, *id);
  }
  Json answer = records::to_json(saved);
  tx.commit();
  return answer;
}

Json get_patient(CommandContext& ctx) {
  std::string id = ctx.str("patientId");
  auto conn = ctx.pool().acquire();
  return records::to_json(store::get_patient(*conn, id));
}

std::string list_patients(CommandContext& ctx) {
  std::string search = trimmed(ctx.opt_str("search").value_or(""));
  auto conn = ctx.pool().acquire();
  return json_array_text([&](const auto& emit) {
    if (search.empty()) {
      store::for_each_recent_patient(*conn, emit);
    } else {
      store::for_each_patient_match(*conn, search, emit);
    }
  });
}

// --- import --------------------------------------------------------------------------------

struct ImportRow {
  std::string name;
  std::string phone;
  std::optional<std::string> legal_name;
  std::optional<std::string> mrn;
  std::optional<std::string> abha_id;
  std::optional<std::int64_t> age;
  std::optional<std::string> sex;
  std::optional<std::string> address;
};

// The fields of a row in order; a row may be sent as an array of the eight values.
constexpr const char* kImportFields[] = {"name",   "phone", "legalName", "mrn",
                                         "abhaId", "age",   "sex",       "address"};
constexpr app::TupleForm kImportTuple = {kImportFields,
                                         app::TupleForm::LengthWords::struct_with_elements};
// A missing required field or a value of the wrong type refuses the whole request; a list sent
// as null is "expected a sequence".
constexpr app::ListForm kImportRows = {.null = app::NullList::not_a_sequence,
                                       .tuple = &kImportTuple};

ImportRow read_import_row(const app::ObjectArg& r) {
  ImportRow row;
  row.name = r.str("name");
  row.phone = r.str("phone");
  row.legal_name = r.opt_str("legalName");
  row.mrn = r.opt_str("mrn");
  row.abha_id = r.opt_str("abhaId");
  row.age = r.opt_i64("age");
  row.sex = r.opt_str("sex");
  row.address = r.opt_str("address");
  return row;
}

std::optional<std::string> import_sex(const std::optional<std::string>& sex) {
  if (!sex) return std::nullopt;
  std::string s = trimmed(*sex);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (s == "M" || s == "F" || s == "O") return s;
  return std::nullopt;
}

// Why a row that has a name and a phone is still refused: a text that the patient form would
// refuse (longer than it takes, or holding a control character: the form's own rule, so a cell is
// imported exactly when the form would take the same text), a phone the spreadsheet has rounded,
// or an age no person has.
std::optional<std::string> import_row_problem(const ImportRow& row, const store::PatientFields& f) {
  const std::string phone = trimmed(row.phone);
  for (const auto& [what, text, kind] :
       {std::tuple{"Name", std::optional(f.name), TextKind::name},
        std::tuple{"Legal name", std::optional(f.legal_name), TextKind::name},
        std::tuple{"Phone", std::optional(phone), TextKind::name},
        std::tuple{"MRN", trimmed_or_null(row.mrn), TextKind::name},
        std::tuple{"National Health ID", f.abha_id, TextKind::name},
        std::tuple{"Address", f.address, TextKind::note}}) {
    if (!text) continue;
    if (auto problem = support::typed_text_problem(what, *text, kind)) return problem;
  }
  if (auto problem = support::imported_phone_problem(phone)) return problem;
  return age_problem(row.age);
}

Json row_result(std::size_t row_number, bool imported, std::optional<std::string> reason,
                std::optional<std::string> mrn) {
  Json r = Json::object();
  r["rowNumber"] = row_number;
  r["imported"] = imported;
  r["reason"] = records::nullable(reason);
  r["mrn"] = records::nullable(mrn);
  return r;
}

// Rows are written in short batches, each its own transaction (db::WriteBatches), so that a save
// that comes meanwhile waits for about one batch: one commit per row would make a register of
// thousands of patients take minutes. A batch ends at this many rows at most.
constexpr int kImportBatch = 200;

// What an import stopped by a restore says: how far it got and how many of the patients it
// had imported are in the restored records (the backup may have been made during the import).
std::string restored_meanwhile_text(db::Connection& conn, const std::vector<std::string>& ids,
                                    std::size_t rows) {
  std::size_t kept = 0;
  for (const std::string& id : ids) {
    if (conn.fetch_optional("SELECT 1 FROM patients WHERE id = ?1", {id})) ++kept;
  }
  return fmt::format(
      "A backup was restored into the database while the patients were being imported, so the "
      "import stopped after {} of the file's {} rows: {} of those patients are kept in the "
      "restored records, the others are only in the pre-restore copy.",
      ids.size(), rows, kept);
}

// What an import stopped by a database failure says (the file kept busy by a long write of this
// program or of another, a restore under way, a failing disk): where it stopped and how many
// patients the rows before it left imported, so the user imports only the rest and registers no
// one twice. `ours_writing`: a write transaction of this program was open when it stopped.
std::string import_stopped_text(const db::DbError& e, std::size_t row, std::size_t rows,
                                std::size_t kept, bool ours_writing) {
  const std::string patients = fmt::format("{} patient{}", kept, kept == 1 ? "" : "s");
  if (std::string_view(e.what()) == db::kRestoreRunningText) {
    // The restore replaces the records the earlier batches went into.
    return fmt::format(
        "A backup is being restored into the database, so the import stopped at row {} of {}. "
        "The restored records may not hold the {} imported from the rows before it: once the "
        "restore has finished, look them up before importing those rows again.",
        row, rows, patients);
  }
  const std::string cause = !e.is_busy()   ? fmt::format("of a database error ({})", e.what())
                            : ours_writing ? "other work of this program kept the database busy"
                                           : "another program kept the database busy";
  return fmt::format(
      "The import stopped at row {} of {} because {}: the {} imported from the rows before it "
      "are kept. Import only the rows from row {} on, or those patients will be registered "
      "twice.",
      row, rows, cause, patients, row);
}

// Held by the patient import that runs in this program. An import goes on to its last row
// whatever its page does, so a second one sent meanwhile (a second press, the page reloaded and
// the file imported again) would register every patient of the file twice.
std::mutex& patient_import_running() {
  static std::mutex running;
  return running;
}

constexpr const char* kImportRunningText =
    "A patient import is already running. Wait for it to finish, then look at the register "
    "before importing this file again.";

Json import_patients_csv(CommandContext& ctx) {
  const app::ObjectList raw = ctx.objects("rows", "PatientImportRow", kImportRows);
  std::vector<ImportRow> rows;
  rows.reserve(raw.size());
  for (const app::ObjectArg& r : raw) rows.push_back(read_import_row(r));

  auto conn = ctx.pool().acquire();
  ensure_registered_data_writable(*conn);
  // Held to the answer, whichever way the import ends.
  const std::unique_lock running(patient_import_running(), std::try_to_lock);
  if (!running.owns_lock()) throw CommandError(kImportRunningText);

  std::int64_t imported = 0;
  std::int64_t skipped = 0;
  Json results = Json::array();
  db::WriteBatches batches(ctx.pool(), *conn, kImportBatch);
  store::PatientInserter inserter(*conn);
  std::optional<std::int64_t> generation_at_start;
  std::vector<std::string> imported_ids;
  // Patients in committed batches; the open batch starts at row batch_start (0-based).
  std::size_t committed = 0;
  std::size_t batch_start = 0;
  // Ends the import at a database failure, the rows before `row` (0-based) kept. Called with no
  // transaction of the import's own open, so an open one is other work of this program.
  const auto stop = [&](const db::DbError& e, std::size_t row) {
    return CommandError(import_stopped_text(e, row + 1, rows.size(), committed,
                                            ctx.pool().write_transactions_open() > 0));
  };
  const auto commit_batch = [&] {
    const int in_batch = batches.rows();
    try {
      batches.commit();
    } catch (const db::DbError& e) {
      throw stop(e, batch_start);  // rolled back: the batch's rows are not kept
    }
    committed += static_cast<std::size_t>(in_batch);
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ImportRow& row = rows[i];
    store::PatientFields f;
    f.name = trimmed(row.name);
    f.phone = phone_digits(row.phone);
    if (f.name.empty() || f.phone.empty()) {
      results.push_back(row_result(i + 1, false, "Missing name or phone", std::nullopt));
      ++skipped;
      continue;
    }
    f.legal_name = trimmed_or_null(row.legal_name).value_or(f.name);
    f.abha_id = trimmed_or_null(row.abha_id);
    f.address = trimmed_or_null(row.address);
    if (auto problem = import_row_problem(row, f)) {
      results.push_back(row_result(i + 1, false, std::move(problem), std::nullopt));
      ++skipped;
      continue;
    }
    f.sex = import_sex(row.sex);
    f.age = row.age;
    std::optional<std::string> given_mrn = trimmed_or_null(row.mrn);

    if (!batches.open()) {
      std::int64_t generation = 0;
      try {
        batches.begin();
        generation = db::restore_generation(*conn);
      } catch (const db::DbError& e) {
        batches.abandon();
        throw stop(e, i);
      }
      batch_start = i;
      // A restore between two batches (by this program or another on the file) put other
      // records in place: the batches before it went with the replaced ones. Writing on would
      // leave a part of the file in the restored records and answer as if all were imported.
      if (!generation_at_start) {
        generation_at_start = generation;
      } else if (generation != *generation_at_start) {
        throw CommandError(restored_meanwhile_text(*conn, imported_ids, rows.size()));
      }
    }
    std::string mrn;
    try {
      conn->exec_script("SAVEPOINT import_row");
      // The file's own MRN is kept, whatever its form, unless a patient already holds it.
      if (given_mrn && !store::mrn_in_use(*conn, *given_mrn)) {
        mrn = *given_mrn;
      } else {
        mrn = store::next_available_mrn(*conn);
      }
      std::string id = support::new_id();
      inserter.insert(id, mrn, f);
      conn->exec_script("RELEASE import_row");
      imported_ids.push_back(std::move(id));
    } catch (const db::DbError& e) {
      // The import stops at this row; the rows before it stay imported.
      try {
        conn->exec_script("ROLLBACK TO import_row");
        conn->exec_script("RELEASE import_row");
      } catch (const db::DbError&) {
        // The whole batch was rolled back by SQLite itself.
        batches.abandon();
        throw stop(e, batch_start);
      }
      commit_batch();
      throw stop(e, i);
    }
    results.push_back(row_result(i + 1, true, std::nullopt, mrn));
    ++imported;
    if (batches.row_written()) commit_batch();
  }
  if (batches.open()) commit_batch();

  Json out = Json::object();
  out["imported"] = imported;
  out["skipped"] = skipped;
  out["rows"] = std::move(results);
  return out;
}

Json lookup_patient_by_mrn(CommandContext& ctx) {
  std::string mrn = trimmed(ctx.str("mrn"));
  ctx.opt_str("organizationId");
  if (mrn.empty()) return nullptr;
  auto conn = ctx.pool().acquire();
  auto found = store::find_patient_by_mrn(*conn, mrn);
  if (!found) return nullptr;
  return records::to_json(*found);
}

}  // namespace

void register_patient_commands(app::Registry& registry) {
  registry.add_pooled("save_patient", save_patient);
  registry.add_pooled("get_patient", get_patient);
  registry.add_pooled_text("list_patients", list_patients);
  registry.add_pooled("import_patients_csv", import_patients_csv);
  registry.add_pooled("lookup_patient_by_mrn", lookup_patient_by_mrn);
}

}  // namespace kalvix::commands
