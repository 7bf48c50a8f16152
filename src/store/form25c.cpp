#include "store/form25c.h"

#include <fmt/format.h>

namespace kalvix::store {

namespace {

std::string trim_ascii(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// SQL's trim() alone strips spaces only; names and notes may end in tabs or line breaks.
constexpr const char* kBlank = "char(32, 9, 10, 13, 12, 11)";

}  // namespace

std::string ddmmyyyy(const std::string& text) {
  std::string t = trim_ascii(text);
  if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
    return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
  }
  return t;
}

std::vector<Form25CRow> form25c_rows(db::Connection& conn, const Form25CFilter& filter) {
  db::Params params;
  std::string where = "i.source_type = 'OP'";
  if (filter.start_date) {
    params.push_back(*filter.start_date);
    where += fmt::format(" AND date(p.paid_at) >= date(?{})", params.size());
  }
  if (filter.end_date) {
    params.push_back(*filter.end_date);
    where += fmt::format(" AND date(p.paid_at) <= date(?{})", params.size());
  }
  if (filter.doctor_name) {
    params.push_back(*filter.doctor_name);
    where += fmt::format(" AND lower(trim(COALESCE(v.doctor_name, ''), {})) = lower(?{})", kBlank,
                         params.size());
  }
  // Payments first, through date(paid_at) when a range is given, then each invoice, visit and
  // patient by key.
  std::string sql = fmt::format(
      "SELECT COALESCE(strftime('%d/%m/%Y', v.visit_date), v.visit_date), "
      "ROW_NUMBER() OVER (ORDER BY p.paid_at, v.visit_date, v.visit_number, p.id), "
      "CASE WHEN trim(pt.legal_name, {b}) <> '' THEN trim(pt.legal_name, {b}) ELSE pt.name END, "
      "CASE WHEN trim(COALESCE(v.service_description, ''), {b}) <> '' "
      "THEN trim(v.service_description, {b}) "
      "WHEN trim(COALESCE(v.notes, ''), {b}) <> '' THEN trim(v.notes, {b}) "
      "WHEN trim(COALESCE(v.department, ''), {b}) <> '' THEN v.department || ' consultation' "
      "ELSE 'General consultation' END, "
      "p.amount, COALESCE(strftime('%d/%m/%Y', p.paid_at), p.paid_at), v.id, i.id, p.id "
      "FROM invoice_payments p CROSS JOIN invoices i ON i.id = p.invoice_id "
      "CROSS JOIN op_visits v ON v.id = i.source_id "
      "CROSS JOIN patients pt ON pt.id = v.patient_id "
      "WHERE {where} "
      "ORDER BY p.paid_at, v.visit_date, v.visit_number, p.id",
      fmt::arg("b", kBlank), fmt::arg("where", where));
  std::vector<Form25CRow> out;
  for (const auto& r : conn.fetch_all(sql, params)) {
    Form25CRow row;
    row.date = ddmmyyyy(r[0].as_text());
    row.sl_no = r[1].as_int();
    row.patient_name = r[2].as_text();
    row.nature_of_service = r[3].as_text();
    row.fees_received = r[4].as_real();
    row.date_of_receipt = ddmmyyyy(r[5].as_text());
    row.visit_id = r[6].as_text();
    row.invoice_id = r[7].as_text();
    row.payment_id = r[8].as_text();
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> form25c_doctors(db::Connection& conn) {
  std::vector<std::string> out;
  for (const auto& r : conn.fetch_all(
           // Steps through the distinct stored names on idx_op_visits_doctor_name (one index
           // search per name) rather than reading every visit; trimming and ordering then work
           // on those few names.
           fmt::format("WITH RECURSIVE stored(doctor_name) AS ("
                       "SELECT MIN(doctor_name) FROM op_visits WHERE doctor_name IS NOT NULL "
                       "UNION ALL SELECT (SELECT MIN(v.doctor_name) FROM op_visits v "
                       "WHERE v.doctor_name > stored.doctor_name) FROM stored "
                       "WHERE stored.doctor_name IS NOT NULL) "
                       "SELECT DISTINCT trim(doctor_name, {b}) AS name FROM stored "
                       "WHERE doctor_name IS NOT NULL AND trim(doctor_name, {b}) <> '' "
                       "ORDER BY lower(name), name",
                       fmt::arg("b", kBlank)))) {
    out.push_back(r[0].as_text());
  }
  return out;
}

}  // namespace kalvix::store
