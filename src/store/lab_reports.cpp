/*
 * Keeps ordered lab tests in `lab_reports` and their parameter rows in `lab_report_fields`. A test
 * is inserted with a copy of its template's parameters, moves from 'ordered' through 'in_progress'
 * to 'final' as results are written, and can be voided through a flag that leaves the status
 * alone. Summary reads share one column list and one row reader, and the detail read adds the
 * parameters and the other tests of the same group. State rules sit in the WHERE clauses of the
 * updates, so a changed-row count of 0 tells the caller that the test was missing or in the wrong
 * state. No function opens a transaction, so a caller that combines several has to supply it.
 */
#include "store/lab_reports.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/lab_templates.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::store {

using records::LabReportField;
using records::LabReportSummary;

namespace {

// Changes only the bytes A to Z. Every byte of a multi-byte UTF-8 character is above that range,
// so such text passes through intact.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Every read of a test takes these columns, joined with its patient.
constexpr const char* kSummarySelect =
    "SELECT r.id, r.invoice_id, COALESCE(r.order_group_id, r.invoice_id, r.id), r.patient_id, "
    "p.name, p.phone, p.age, p.sex, "
    "CASE WHEN r.print_mrn IS NULL OR r.print_mrn = '' THEN p.mrn ELSE r.print_mrn END, "
    "r.template_name, r.report_type, r.doctor_name, r.status, r.is_void, r.voided_at, r.notes, "
    "r.collected_at, r.reported_at, r.finalized_at, r.created_at, "
    "COALESCE(r.order_date, date(r.created_at)), r.template_id "
    "FROM lab_reports r JOIN patients p ON p.id = r.patient_id";

// Positions follow the column order of kSummarySelect, so the two must change together. Every
// selected column is assigned on every row because for_each_lab_report reuses one record, and a
// skipped field would keep the previous row's value. Column 2 is the group key (order group, else
// bill, else the test's own id), not the bare order_group_id column.
void read_summary(const db::RowView& r, LabReportSummary& s) {
  r.text_into(0, s.id);
  r.opt_text_into(1, s.invoice_id);
  r.opt_text_into(2, s.order_group_id);
  r.text_into(3, s.patient_id);
  r.text_into(4, s.patient_name);
  r.text_into(5, s.patient_phone);
  s.patient_age = r.opt_int(6);
  r.opt_text_into(7, s.patient_sex);
  r.opt_text_into(8, s.print_mrn);
  r.text_into(9, s.template_name);
  r.text_into(10, s.report_type);
  r.opt_text_into(11, s.doctor_name);
  r.text_into(12, s.status);
  s.is_void = r.as_bool(13);
  r.opt_text_into(14, s.voided_at);
  r.opt_text_into(15, s.notes);
  r.opt_text_into(16, s.collected_at);
  r.opt_text_into(17, s.reported_at);
  r.opt_text_into(18, s.finalized_at);
  r.text_into(19, s.created_at);
  r.text_into(20, s.order_date);
  r.text_into(21, s.template_id);
}

std::vector<LabReportSummary> summaries(db::Connection& conn, const std::string& sql,
                                        const db::Params& params) {
  std::vector<LabReportSummary> out;
  conn.for_each(sql, params, [&](const db::RowView& r) { read_summary(r, out.emplace_back()); });
  return out;
}

// The rows of one group key, each branch through its own index (order group, bill, id): a
// COALESCE over the three columns could use none of them. `select` reads table alias `a`;
// `also` is a further condition of every branch.
std::string group_union(const std::string& select, const char* a, const std::string& also = "1") {
  // The branches exclude one another, so UNION ALL returns no row twice. They mirror the COALESCE
  // in kSummarySelect: a test with order group G and bill B is found under G but not under B, and
  // one with neither is found under its own id. `select` must end before its WHERE, since each
  // branch appends one.
  return fmt::format(
      "{s} WHERE {a}.order_group_id = ?1 AND {x} "
      "UNION ALL {s} WHERE {a}.order_group_id IS NULL AND {a}.invoice_id = ?1 AND {x} "
      "UNION ALL {s} WHERE {a}.order_group_id IS NULL AND {a}.invoice_id IS NULL "
      "AND {a}.id = ?1 AND {x}",
      fmt::arg("s", select), fmt::arg("a", a), fmt::arg("x", also));
}

}  // namespace

// The first match wins, so the exact panel checks come before the urine search: "CBC" gives 0,
// "Urine Routine" gives 99 and lands after everything unrecognised, which gets 50. Either the id
// or the name is enough to match.
int lab_report_sort_rank(std::string_view template_id, std::string_view template_name) {
  std::string id = lower_ascii(support::trim_unicode_white_space(template_id));
  std::string name = lower_ascii(support::trim_unicode_white_space(template_name));
  if (id == "lab_tmpl_cbc" || name == "cbc") return 0;
  if (id == "lab_tmpl_rft" || name == "rft") return 1;
  if (id == "lab_tmpl_lft" || name == "lft") return 2;
  if (id.find("urine") != std::string::npos || name.find("urine") != std::string::npos) return 99;
  return 50;
}

// Rank decides first and the lower-cased name breaks ties, so "LFT" (2) precedes "Amylase" (50).
// Names differing only in ASCII case compare equal within a rank, which leaves their order to the
// sort that calls this.
bool lab_test_order_less(std::string_view id_a, std::string_view name_a, std::string_view id_b,
                         std::string_view name_b) {
  int ra = lab_report_sort_rank(id_a, name_a);
  int rb = lab_report_sort_rank(id_b, name_b);
  if (ra != rb) return ra < rb;
  return lower_ascii(name_a) < lower_ascii(name_b);
}

// The bill id is bound to both invoice_id and order_group_id (?8 twice), so tests inserted for one
// bill share a group. Without a bill both are null and the test is a group of its own, keyed by
// its id. The header is written first because the parameter rows refer to it.
void insert_lab_report(db::Connection& conn, const NewLabReport& r) {
  conn.execute(
      "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
      "doctor_name, print_mrn, invoice_id, order_group_id, order_date) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)",
      {r.id, r.patient_id, r.test.id, r.test.name, r.test.report_type, r.doctor_name, r.print_mrn,
       r.invoice_id, r.order_date});
  // Only a panel gets parameter rows; a test of another report type ends with its header.
  if (r.test.report_type != "panel") return;
  // A copy, so that later edits of the catalogue never change an ordered test.
  for (const auto& f : lab_template_fields(conn, r.test.id)) {
    // Each copy gets its own id and keeps the template parameter's id in template_field_id, which
    // lab_report_field_template_link reads back.
    conn.execute(
        "INSERT INTO lab_report_fields (id, report_id, template_field_id, sort_order, field_name, "
        "unit, reference_range, field_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {support::new_id(), r.id, f.id, f.sort_order, f.field_name, f.unit, f.reference_range,
         f.field_type});
  }
}

std::optional<LabReportSummary> find_lab_report(db::Connection& conn, const std::string& id) {
  LabReportSummary s;
  if (!conn.read_first(fmt::format("{} WHERE r.id = ?1", kSummarySelect), {id},
                       [&](const db::RowView& r) { read_summary(r, s); })) {
    return std::nullopt;
  }
  return s;
}

// rowid settles equal sort_order values, so parameters sharing a position still come back in a
// fixed order.
std::vector<LabReportField> lab_report_fields(db::Connection& conn, const std::string& report_id) {
  std::vector<LabReportField> out;
  conn.for_each(
      "SELECT id, sort_order, field_name, unit, reference_range, value, field_type "
      "FROM lab_report_fields WHERE report_id = ?1 ORDER BY sort_order, rowid",
      {report_id}, [&](const db::RowView& r) {
        LabReportField& f = out.emplace_back();
        r.text_into(0, f.id);
        f.sort_order = r.as_int(1);
        r.text_into(2, f.field_name);
        r.opt_text_into(3, f.unit);
        r.opt_text_into(4, f.reference_range);
        r.opt_text_into(5, f.value);
        r.text_into(6, f.field_type);
      });
  return out;
}

// Voided tests are included and no order is promised, as the union has no ORDER BY;
// load_lab_report_detail sorts the result itself.
std::vector<LabReportSummary> lab_reports_in_group(db::Connection& conn,
                                                   const std::string& group_key) {
  return summaries(conn, group_union(kSummarySelect, "r"), {group_key});
}

std::optional<records::LabReportDetail> load_lab_report_detail(db::Connection& conn,
                                                               const std::string& id) {
  auto report = find_lab_report(conn, id);
  if (!report) return std::nullopt;
  records::LabReportDetail d;
  d.report = std::move(*report);
  d.fields = lab_report_fields(conn, id);
  // COALESCE skips only NULL, so a stored group of blank text arrives here as the key. Grouping by
  // it would gather unrelated tests that share the same blank, so the bundle then holds just the
  // asked test.
  const std::string key = d.report.order_group_id.value_or("");
  if (support::trim_unicode_white_space(key).empty()) {
    d.bundle_reports.push_back({d.report, d.fields});
    return d;
  }
  for (auto& row : lab_reports_in_group(conn, key)) {
    // The asked test's parameters are already read.
    std::vector<LabReportField> fields =
        row.id == d.report.id ? d.fields : lab_report_fields(conn, row.id);
    d.bundle_reports.push_back({std::move(row), std::move(fields)});
  }
  // Stable, so tests that compare equal stay in the order the group read gave them.
  std::stable_sort(
      d.bundle_reports.begin(), d.bundle_reports.end(),
      [](const records::LabReportBundleEntry& a, const records::LabReportBundleEntry& b) {
        return lab_test_order_less(a.report.template_id, a.report.template_name,
                                   b.report.template_id, b.report.template_name);
      });
  return d;
}

void for_each_lab_report(db::Connection& conn, const std::optional<std::string>& patient_id,
                         const std::optional<std::string>& status, const LabReportVisitor& fn,
                         std::int64_t limit) {
  // Each filter is read newest first through an index that holds that order, so the list stops
  // after `limit` rows at any size of history:
  // - a patient: (patient_id, created_at); the other terms carry a unary + so that the planner
  //   keeps that index;
  // - cancelled tests: (is_void, created_at);
  // - live tests of one status: (status, created_at);
  // - everything: (created_at).
  std::string where;
  auto add = [&](const std::string& term) {
    where += (where.empty() ? " WHERE " : " AND ") + term;
  };
  // In SQLite a unary + keeps a term from being used with an index. For a patient and status
  // 'final' the clause becomes r.patient_id = ?1 AND +r.is_void = 0 AND +r.status = ?2, leaving
  // only the patient term to choose one.
  const std::string plus = patient_id ? "+" : "";
  if (patient_id) add("r.patient_id = ?1");
  if (status && *status == "void") add(plus + "r.is_void = 1");
  // 'void' is a filter word for the flag, so any other status also requires a live test. With no
  // status given, voided and live tests are both listed. The + on is_void is there even without a
  // patient, so that the status index is taken.
  if (status && *status != "void") add("+r.is_void = 0 AND " + plus + "r.status = ?2");
  // ?3 is always in the text, so the unused ?1 and ?2 may be bound.
  std::string sql = fmt::format("{}{} ORDER BY r.created_at DESC LIMIT ?3", kSummarySelect, where);
  db::Params params{db::Value(patient_id), db::Value(status), db::Value(limit)};
  // One record serves all rows, so a visitor must copy whatever it keeps after returning.
  LabReportSummary s;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    read_summary(r, s);
    fn(s);
  });
}

std::optional<LabReportState> lab_report_state(db::Connection& conn, const std::string& id) {
  auto row = conn.fetch_optional("SELECT status, is_void FROM lab_reports WHERE id = ?1", {id});
  if (!row) return std::nullopt;
  return LabReportState{(*row)[0].as_text(), (*row)[1].as_bool()};
}

// Both columns are written on every call, so a caller changing one must pass the other's current
// value too. The report id in the condition makes a field of another test change nothing and
// return 0.
std::int64_t update_lab_report_field(db::Connection& conn, const std::string& report_id,
                                     const std::string& field_id,
                                     const std::optional<std::string>& value,
                                     const std::optional<std::string>& reference_range) {
  return conn.execute(
      "UPDATE lab_report_fields SET value = ?3, reference_range = ?4 "
      "WHERE id = ?2 AND report_id = ?1",
      {report_id, field_id, value, reference_range});
}

std::optional<std::string> lab_report_field_template_link(db::Connection& conn,
                                                          const std::string& report_id,
                                                          const std::string& field_id) {
  return conn
      .fetch_one("SELECT template_field_id FROM lab_report_fields WHERE id = ?2 AND report_id = ?1",
                 {report_id, field_id})[0]
      .opt_text();
}

// Only 'ordered' advances; a test already 'in_progress' or 'final' keeps its status and just gets
// a new updated_at.
void touch_lab_report_progress(db::Connection& conn, const std::string& id,
                               const std::string& now) {
  conn.execute(
      "UPDATE lab_reports SET status = CASE WHEN status = 'ordered' THEN 'in_progress' "
      "ELSE status END, updated_at = ?2 WHERE id = ?1 AND is_void = 0",
      {id, now});
}

std::int64_t set_lab_report_notes(db::Connection& conn, const std::string& id,
                                  const std::optional<std::string>& notes, const std::string& now) {
  return conn.execute(
      "UPDATE lab_reports SET notes = ?2, status = CASE WHEN status = 'ordered' "
      "THEN 'in_progress' ELSE status END, updated_at = ?3 WHERE id = ?1 AND is_void = 0",
      {id, notes, now});
}

// A reported_at already set is kept: with 09:00 stored and `now` 10:00, the test is reported at
// 09:00 and finalized at 10:00. Finalizing again changes no row, so the first finalized_at stands.
std::int64_t finalize_lab_report(db::Connection& conn, const std::string& id,
                                 const std::string& now) {
  return conn.execute(
      "UPDATE lab_reports SET status = 'final', finalized_at = ?2, "
      "reported_at = COALESCE(reported_at, ?2), updated_at = ?2 "
      "WHERE id = ?1 AND is_void = 0 AND status != 'final'",
      {id, now});
}

std::int64_t void_lab_report(db::Connection& conn, const std::string& id, const std::string& now) {
  return conn.execute(
      "UPDATE lab_reports SET is_void = 1, voided_at = ?2 WHERE id = ?1 AND is_void = 0",
      {id, now});
}

// Tests voided earlier keep their voided_at and are not counted: a bill with three tests, one
// already void, returns 2.
std::int64_t void_lab_reports_of_invoice(db::Connection& conn, const std::string& invoice_id,
                                         const std::string& now) {
  return conn.execute(
      "UPDATE lab_reports SET is_void = 1, voided_at = ?2 WHERE invoice_id = ?1 AND is_void = 0",
      {invoice_id, now});
}

std::int64_t count_live_lab_reports_of_invoice(db::Connection& conn,
                                               const std::string& invoice_id) {
  return conn
      .scalar("SELECT COUNT(*) FROM lab_reports WHERE invoice_id = ?1 AND +is_void = 0",
              {invoice_id})
      .as_int();
}

// Uses the same grouping as lab_reports_in_group, with voided tests left out in each branch.
std::int64_t count_live_lab_reports_in_group(db::Connection& conn, const std::string& group_key) {
  return conn
      .scalar(fmt::format("SELECT COUNT(*) FROM ({})",
                          group_union("SELECT x.id FROM lab_reports x", "x", "+x.is_void = 0")),
              {group_key})
      .as_int();
}

// The id settles equal created_at values, so repeated calls pick the same test. `except_id` leaves
// one test of the bill out of the search.
std::optional<std::string> first_live_lab_report_of_invoice(db::Connection& conn,
                                                            const std::string& invoice_id,
                                                            const std::string& except_id) {
  auto row = conn.fetch_optional(
      "SELECT id FROM lab_reports WHERE invoice_id = ?1 AND +is_void = 0 AND id != ?2 "
      "ORDER BY created_at, id LIMIT 1",
      {invoice_id, except_id});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

// Links only a live test that has no bill yet, so an existing link is never overwritten.
// order_group_id is not touched: a test without one moves from the group of its own id to the
// group of the bill.
std::int64_t link_lab_report(db::Connection& conn, const std::string& id,
                             const std::string& invoice_id, const std::string& now) {
  return conn.execute(
      "UPDATE lab_reports SET invoice_id = ?2, updated_at = ?3 "
      "WHERE id = ?1 AND is_void = 0 AND invoice_id IS NULL",
      {id, invoice_id, now});
}

}  // namespace kalvix::store
