#include "store/form25c.h"

#include <fmt/format.h>

#include "store/local_day.h"

namespace kalvix::store {

namespace {

std::string_view trim_ascii(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// SQL's trim() alone strips spaces only; names and notes may end in tabs or line breaks.
constexpr const char* kBlank = "char(32, 9, 10, 13, 12, 11)";

// ddmmyyyy without copying the text when it is already in its final form (the common case:
// SQLite has formatted the date).
std::string_view ddmmyyyy_view(std::string_view text, std::string& scratch) {
  std::string_view t = trim_ascii(text);
  if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
    scratch.assign(t.substr(8, 2));
    scratch += '/';
    scratch.append(t.substr(5, 2));
    scratch += '/';
    scratch.append(t.substr(0, 4));
    return scratch;
  }
  return t;
}

}  // namespace

std::string ddmmyyyy(const std::string& text) {
  std::string scratch;
  return std::string(ddmmyyyy_view(text, scratch));
}

std::size_t for_each_form25c_row(db::Connection& conn, const Form25CFilter& filter,
                                 const std::function<void(const Form25CRowView&)>& line) {
  db::Params params;
  std::string where = "i.source_type = 'OP'";
  if (filter.start_date) {
    params.push_back(*filter.start_date);
    where += " AND " + local_day_from_sql("p.paid_at", fmt::format("?{}", params.size()));
  }
  if (filter.end_date) {
    params.push_back(*filter.end_date);
    where += " AND " + local_day_until_sql("p.paid_at", fmt::format("?{}", params.size()));
  }
  if (filter.doctor_name) {
    params.push_back(*filter.doctor_name);
    where += fmt::format(" AND lower(trim(COALESCE(v.doctor_name, ''), {})) = lower(?{})", kBlank,
                         params.size());
  }
  // A fee is received on the clinic's own day (a payment at 01:00 in India is that day's, not
  // the UTC day before), as the reception report counts it; the visit's date likewise.
  // With a range, the payments of those days come first through date(paid_at); without one
  // (the register of all time), the OP bills through their source type, and their payments by
  // bill: no payment of another kind of bill is read. Each visit and patient then by key. The
  // serial number is the line's position in the order below, counted here.
  const bool ranged = filter.start_date || filter.end_date;
  std::string from = ranged ? "invoice_payments p CROSS JOIN invoices i ON i.id = p.invoice_id"
                            : "invoices i CROSS JOIN invoice_payments p ON p.invoice_id = i.id";
  std::string sql = fmt::format(
      "SELECT COALESCE(strftime('%d/%m/%Y', {visit_day}), v.visit_date), "
      "CASE WHEN trim(pt.legal_name, {b}) <> '' THEN trim(pt.legal_name, {b}) ELSE pt.name END, "
      "CASE WHEN trim(COALESCE(v.service_description, ''), {b}) <> '' "
      "THEN trim(v.service_description, {b}) "
      "WHEN trim(COALESCE(v.notes, ''), {b}) <> '' THEN trim(v.notes, {b}) "
      "WHEN trim(COALESCE(v.department, ''), {b}) <> '' THEN v.department || ' consultation' "
      "ELSE 'General consultation' END, "
      "p.amount, COALESCE(strftime('%d/%m/%Y', {paid_day}), p.paid_at), v.id, i.id, p.id "
      "FROM {from} "
      "CROSS JOIN op_visits v ON v.id = i.source_id "
      "CROSS JOIN patients pt ON pt.id = v.patient_id "
      "WHERE {where} "
      "ORDER BY p.paid_at, v.visit_date, v.visit_number, p.id",
      fmt::arg("b", kBlank), fmt::arg("visit_day", local_day_sql("v.visit_date")),
      fmt::arg("paid_day", local_day_sql("p.paid_at")), fmt::arg("from", from),
      fmt::arg("where", where));

  std::string visit_day, paid_day;
  Form25CRowView row;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    ++row.sl_no;
    row.date = ddmmyyyy_view(r.text(0), visit_day);
    row.patient_name = r.text(1);
    row.nature_of_service = r.text(2);
    row.fees_received = r.real(3);
    row.date_of_receipt = ddmmyyyy_view(r.text(4), paid_day);
    row.visit_id = r.text(5);
    row.invoice_id = r.text(6);
    row.payment_id = r.text(7);
    line(row);
  });
  return static_cast<std::size_t>(row.sl_no);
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
