#include "commands/patients.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "app/command.h"
#include "commands/json_lists.h"
#include "commands/registered_data.h"
#include "db/live_restore.h"
#include "records/patient.h"
#include "store/patients.h"
#include "support/ids.h"
#include "support/imported_names.h"
#include "support/phone_numbers.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::trimmed;
using app::trimmed_or_null;

namespace {

using support::phone_digits;

Json save_patient(CommandContext& ctx) {
  auto id = ctx.opt_str("id");
  std::string name = ctx.str("name");
  auto legal_name = ctx.opt_str("legalName");
  std::string phone = ctx.str("phone");
  auto abha_id = ctx.opt_str("abhaId");
  auto age = ctx.opt_i64("age");
  auto sex = ctx.opt_str("sex");
  auto address = ctx.opt_str("address");

  auto conn = ctx.pool().acquire();
  ensure_registered_data_writable(*conn);

  store::PatientFields f;
  f.name = trimmed(name);
  if (f.name.empty()) throw CommandError("Patient name is required");
  f.phone = phone_digits(phone);
  if (f.phone.empty()) throw CommandError("Phone number is required");
  if (auto problem = support::typed_phone_problem(trimmed(phone))) throw CommandError(*problem);
  f.legal_name = trimmed_or_null(legal_name).value_or(f.name);
  f.abha_id = trimmed_or_null(abha_id);
  // Not upper-cased: anything but M, F or O is refused by the table's own check.
  f.sex = trimmed_or_null(sex);
  f.address = trimmed_or_null(address);
  f.age = age;

  std::string patient_id;
  if (!id) {
    patient_id = support::new_id();
    // The MRN is drawn, checked and used in one write transaction, so an import running at the
    // same moment cannot take it in between.
    db::Transaction tx(*conn);
    std::string mrn = store::next_available_mrn(*conn);
    store::insert_patient(*conn, patient_id, mrn, f);
    tx.commit();
  } else {
    patient_id = *id;
    store::update_patient(*conn, patient_id, f, support::now_iso());
  }
  return records::to_json(store::get_patient(*conn, patient_id));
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

// Why a row that has a name and a phone is still refused: a name that cannot be shown, or a
// phone the spreadsheet has rounded.
std::optional<std::string> import_row_problem(const ImportRow& row, const store::PatientFields& f) {
  if (auto problem = support::imported_name_check("Name", f.name)) return problem;
  if (auto problem = support::imported_name_check("Legal name", f.legal_name)) return problem;
  return support::imported_phone_problem(trimmed(row.phone));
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

// Rows are written in batches of this many per transaction: one commit per row would make a
// register of thousands of patients take minutes.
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

Json import_patients_csv(CommandContext& ctx) {
  const app::ObjectList raw = ctx.objects("rows", "PatientImportRow", kImportRows);
  std::vector<ImportRow> rows;
  rows.reserve(raw.size());
  for (const app::ObjectArg& r : raw) rows.push_back(read_import_row(r));

  auto conn = ctx.pool().acquire();
  ensure_registered_data_writable(*conn);

  std::int64_t imported = 0;
  std::int64_t skipped = 0;
  Json results = Json::array();
  std::optional<db::Transaction> tx;
  std::optional<std::int64_t> generation_at_start;
  std::vector<std::string> imported_ids;
  int in_batch = 0;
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
    if (auto problem = import_row_problem(row, f)) {
      results.push_back(row_result(i + 1, false, std::move(problem), std::nullopt));
      ++skipped;
      continue;
    }
    f.abha_id = trimmed_or_null(row.abha_id);
    f.address = trimmed_or_null(row.address);
    f.sex = import_sex(row.sex);
    f.age = row.age;
    std::optional<std::string> given_mrn = trimmed_or_null(row.mrn);

    if (!tx) {
      tx.emplace(*conn);
      // A restore between two batches (by this program or another on the file) put other
      // records in place: the batches before it went with the replaced ones. Writing on would
      // leave a part of the file in the restored records and answer as if all were imported.
      const std::int64_t generation = db::restore_generation(*conn);
      if (!generation_at_start) {
        generation_at_start = generation;
      } else if (generation != *generation_at_start) {
        throw CommandError(restored_meanwhile_text(*conn, imported_ids, rows.size()));
      }
    }
    conn->exec_script("SAVEPOINT import_row");
    std::string mrn;
    try {
      // The file's own MRN is kept, whatever its form, unless a patient already holds it.
      if (given_mrn && !store::mrn_in_use(*conn, *given_mrn)) {
        mrn = *given_mrn;
      } else {
        mrn = store::next_available_mrn(*conn);
      }
      std::string id = support::new_id();
      store::insert_patient(*conn, id, mrn, f);
      conn->exec_script("RELEASE import_row");
      imported_ids.push_back(std::move(id));
    } catch (const db::DbError& e) {
      // The import stops at this row; the rows before it stay imported.
      try {
        conn->exec_script("ROLLBACK TO import_row");
        conn->exec_script("RELEASE import_row");
        tx->commit();
      } catch (const db::DbError&) {
        // The whole batch was rolled back by SQLite itself; the error below still stands.
      }
      throw CommandError(e.what());
    }
    results.push_back(row_result(i + 1, true, std::nullopt, mrn));
    ++imported;
    if (++in_batch == kImportBatch) {
      tx->commit();
      tx.reset();
      in_batch = 0;
    }
  }
  if (tx) tx->commit();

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
