/*
 * Reads, searches, registers and edits rows of the patients table, and hands out their record
 * numbers. Reads that yield a full patient share one column list and one row reader, and lists
 * stream through a visitor instead of being collected. A search narrows through the trigram index
 * when the text allows it and otherwise scans with LIKE alone. A registration takes its number
 * from next_available_mrn first and then goes through the prepared INSERT, while an edit is
 * guarded by the change stamp the caller loaded.
 */
#include "store/patients.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/change_clock.h"
#include "store/counters.h"
#include "store/trigram_query.h"
#include "support/phone_numbers.h"
#include "support/unicode.h"

namespace kalvix::store {
namespace {

// The order here is a contract with read_row, which reads by position, and every query using the
// list must alias patients as p. A row never updated shows its creation time as its change stamp.
constexpr const char* kColumns =
    "p.id, p.name, p.legal_name, p.mrn, p.phone, p.abha_id, p.age, p.sex, p.address, "
    "p.record_type, COALESCE(p.updated_at, p.created_at)";

// Every field has to be assigned here, because for_each_row passes the same record again for the
// next row and a skipped field would keep the previous patient's value.
void read_row(const db::RowView& r, records::PatientRecord& p) {
  r.text_into(0, p.id);
  r.text_into(1, p.name);
  r.text_into(2, p.legal_name);
  r.opt_text_into(3, p.mrn);
  r.text_into(4, p.phone);
  r.opt_text_into(5, p.abha_id);
  p.age = r.opt_int(6);
  r.opt_text_into(7, p.sex);
  r.opt_text_into(8, p.address);
  r.text_into(9, p.record_type);
  r.text_into(10, p.updated_at);
}

// Reads every row into one record, handed to fn row by row.
void for_each_row(db::Connection& conn, const std::string& sql, const db::Params& params,
                  const PatientVisitor& fn) {
  // The visitor sees a reference to this one record, so a visitor that keeps a patient must copy
  // it.
  records::PatientRecord p;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    read_row(r, p);
    fn(p);
  });
}

// The full-text query that finds every patient the LIKE pattern can match (see
// trigram_phrases); empty when no run of the text is long enough for the index.
std::string trigram_query(const std::string& search) {
  return trigram_phrases(search).value_or("");
}

// The pattern is ?1 in all five tests, leaving ?2 for the limit and ?3 for the full-text query.
// The indexed search applies this test too, so the index only proposes rows and LIKE decides.
constexpr const char* kLikeTest =
    "(p.name LIKE ?1 OR p.legal_name LIKE ?1 OR COALESCE(p.mrn, '') LIKE ?1 OR p.phone LIKE ?1 "
    "OR COALESCE(p.abha_id, '') LIKE ?1)";

// A name as it tells one person from another: the words in lower case, one space between them.
std::string name_key(std::string_view name) {
  std::string words;
  bool gap = false;
  while (!name.empty()) {
    if (std::size_t space = support::leading_white_space_length(name)) {
      gap = true;
      name.remove_prefix(space);
      continue;
    }
    // Taking at least one byte guarantees progress, so the loop ends even if the character length
    // comes back as 0.
    const std::size_t n = std::max<std::size_t>(1, support::utf8_character_length(name));
    // A gap is written only once another character follows, and not at the start, so white space
    // at either end vanishes: "  Asha   RAO " becomes "asha rao".
    if (gap && !words.empty()) words += ' ';
    gap = false;
    words.append(name.substr(0, n));
    name.remove_prefix(n);
  }
  return support::to_lower_unicode(words);
}

}  // namespace

records::PatientRecord get_patient(db::Connection& conn, const std::string& id) {
  records::PatientRecord p;
  if (!conn.read_first(fmt::format("SELECT {} FROM patients p WHERE p.id = ?1", kColumns), {id},
                       [&](const db::RowView& r) { read_row(r, p); })) {
    throw db::DbError(db::kNoRowsText);
  }
  return p;
}

void for_each_recent_patient(db::Connection& conn, const PatientVisitor& fn, std::int64_t limit) {
  for_each_row(
      conn, fmt::format("SELECT {} FROM patients p ORDER BY p.created_at DESC LIMIT ?1", kColumns),
      {limit}, fn);
}

void for_each_patient_match(db::Connection& conn, const std::string& search,
                            const PatientVisitor& fn, std::int64_t limit) {
  std::string pattern = "%" + search + "%";
  std::string fts = trigram_query(search);
  if (fts.empty()) {
    // One or two characters match most patients, so walking the newest first ends quickly.
    for_each_row(conn,
                 fmt::format("SELECT {} FROM patients p WHERE {} ORDER BY p.created_at DESC "
                             "LIMIT ?2",
                             kColumns, kLikeTest),
                 {pattern, limit}, fn);
    return;
  }
  // The full-text keys follow the creation time, so the index hands its matches newest first
  // and the walk stops at the limit, however many patients match.
  for_each_row(conn,
               fmt::format("SELECT {} FROM patient_search s "
                           "JOIN patient_search_keys k ON k.search_key = s.rowid "
                           "JOIN patients p ON p.id = k.patient_id "
                           "WHERE patient_search MATCH ?3 AND {} "
                           "ORDER BY s.rowid DESC LIMIT ?2",
                           kColumns, kLikeTest),
               {pattern, limit, fts}, fn);
}

namespace {

// The text is formatted once and kept for the process. Its ?1 to ?9 must stay in the order
// PatientInserter::insert binds them.
const std::string& insert_patient_sql() {
  static const std::string sql = fmt::format(
      "INSERT INTO patients (id, mrn, name, legal_name, phone, abha_id, age, sex, address, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, {})",
      kNewRowChangeTimeSql);
  return sql;
}

}  // namespace

void insert_patient(db::Connection& conn, const std::string& id, const std::string& mrn,
                    const PatientFields& f) {
  PatientInserter(conn).insert(id, mrn, f);
}

PatientInserter::PatientInserter(db::Connection& conn) : insert_(conn, insert_patient_sql()) {}

void PatientInserter::insert(const std::string& id, const std::string& mrn,
                             const PatientFields& f) {
  // SQLite refuses new bindings on a statement still in mid-run, which is how a failed step in an
  // earlier call could leave it.
  insert_.reset();
  insert_.bind_all({id, mrn, f.name, f.legal_name, f.phone, f.abha_id, f.age, f.sex, f.address});
  insert_.step();
  // Done with at once, so that it holds nothing of the transaction it ran in.
  insert_.reset();
}

EditResult update_patient(db::Connection& conn, const std::string& id, const PatientFields& f,
                          const std::string& now, const std::optional<std::string>& loaded_stamp) {
  // The 9 and 10 are the positions of now and loaded_stamp in the parameter list, so adding a
  // field before them means renumbering both. The count of changed rows goes to edit_result to
  // settle the outcome.
  const std::int64_t changed = conn.execute(
      fmt::format("UPDATE patients SET name = ?2, legal_name = ?3, phone = ?4, abha_id = ?5, "
                  "age = ?6, sex = ?7, address = ?8, updated_at = {} WHERE id = ?1 AND {}",
                  next_change_stamp_sql(9), unchanged_since_sql(10)),
      {id, f.name, f.legal_name, f.phone, f.abha_id, f.age, f.sex, f.address, now, loaded_stamp});
  return edit_result(conn, Stamped::kPatients, id, changed);
}

std::string mrn_text(std::int64_t number) { return fmt::format("P-{:06}", number); }

std::optional<std::int64_t> read_mrn(std::string_view mrn) {
  // Eight characters are "P-" and the six digits mrn_text writes at least.
  if (mrn.size() < 8 || mrn.substr(0, 2) != "P-") return std::nullopt;
  const std::string_view digits = mrn.substr(2);
  if (digits.size() > kMostCounterDigits) return std::nullopt;
  // Each number has one accepted spelling: 42 is "P-000042", so "P-0000042" is refused, while
  // "P-1234567" passes.
  if (digits.size() > 6 && digits.front() == '0') return std::nullopt;
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1) return std::nullopt;
  return n;
}

bool mrn_in_use(db::Connection& conn, const std::string& mrn) {
  return conn.fetch_optional("SELECT 1 FROM patients WHERE mrn = ?1", {mrn}).has_value();
}

std::string next_available_mrn(db::Connection& conn) {
  for (;;) {
    // Creates the counter at 1 on first use and leaves an existing one alone, so the UPDATE below
    // finds a row.
    conn.execute(
        "INSERT INTO counters (counter_key, next_value) VALUES (?1, 1) "
        "ON CONFLICT(counter_key) DO NOTHING",
        {kMrnCounterKey});
    // Returns the value held before the increment: a counter at 7 yields 7 and is left at 8, and a
    // new one yields 1, hence "P-000001".
    std::int64_t n = conn.fetch_one(
                             "UPDATE counters SET next_value = next_value + 1 "
                             "WHERE counter_key = ?1 RETURNING next_value - 1",
                             {kMrnCounterKey})[0]
                         .as_int();
    std::string candidate = mrn_text(n);
    // An imported file may already hold this number; it is passed over for good.
    if (!mrn_in_use(conn, candidate)) return candidate;
  }
}

std::vector<records::PatientRecord> find_patients_by_name_and_phone(
    db::Connection& conn, std::string_view name, const std::vector<std::string>& phones) {
  std::vector<records::PatientRecord> found;
  // An empty first form would match patients stored with an empty phone, and surplus forms would
  // have no place in the query.
  if (phones.empty() || phones.front().empty() || phones.size() > support::kSamePhoneForms) {
    return found;
  }
  const std::string wanted = name_key(name);
  // Four places, the missing ones taken by the first form again.
  auto form = [&](std::size_t i) { return i < phones.size() ? phones[i] : phones.front(); };
  for_each_row(conn,
               fmt::format("SELECT {} FROM patients p WHERE p.phone IN (?1, ?2, ?3, ?4) "
                           "ORDER BY p.created_at, p.id",
                           kColumns),
               {form(0), form(1), form(2), form(3)}, [&](const records::PatientRecord& p) {
                 // SQL narrows by phone only; names are compared here, both sides through
                 // name_key.
                 if (name_key(p.name) == wanted) found.push_back(p);
               });
  return found;
}

std::optional<records::PatientLookupRow> find_patient_by_mrn(db::Connection& conn,
                                                             const std::string& mrn) {
  auto row = conn.fetch_optional("SELECT id, name, mrn, phone FROM patients WHERE mrn = ?1 LIMIT 1",
                                 {mrn});
  if (!row) return std::nullopt;
  // The braces fill the lookup row by position, so the SELECT order and the member order must
  // change together.
  return records::PatientLookupRow{(*row)[0].as_text(), (*row)[1].as_text(), (*row)[2].opt_text(),
                                   (*row)[3].as_text()};
}

}  // namespace kalvix::store
