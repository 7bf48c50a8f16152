#include "store/diagnostics_report.h"

#include <fmt/format.h>

#include "store/local_day.h"

namespace kalvix::store {

using support::sql_micros;

namespace {

struct Source {
  const char* orders;
  const char* source_type;
};

Source source(DiagnosticOrders o) {
  switch (o) {
    case DiagnosticOrders::Lab:
      return {"lab_reports", "LAB"};
    case DiagnosticOrders::Xray:
      return {"xray_orders", "XRAY"};
    case DiagnosticOrders::Usg:
      return {"usg_orders", "USG"};
  }
  return {"lab_reports", "LAB"};
}

}  // namespace

DiagnosticsSection diagnostics_section(db::Connection& conn, DiagnosticOrders orders,
                                       const std::string& date_from, const std::string& date_to) {
  const Source src = source(orders);
  DiagnosticsSection s;

  // Tests of the period, live and cancelled, per name: one pass over date(order_date). A live
  // test without a bill of its own (never billed, or its bill voided and not raised again) is
  // unbilled, however many other tests share one bill.
  for (const auto& r : conn.fetch_all(
           fmt::format("SELECT template_name, SUM(is_void = 0) AS live, SUM(is_void = 1), "
                       "SUM(is_void = 0 AND invoice_id IS NULL) "
                       "FROM {} WHERE date(order_date) BETWEEN ?1 AND ?2 "
                       "GROUP BY template_name ORDER BY live DESC, template_name",
                       src.orders),
           {date_from, date_to})) {
    std::int64_t live = r[1].as_int();
    s.cancelled_test_count += r[2].as_int();
    s.unbilled_test_count += r[3].as_int();
    if (live > 0) {
      s.tests_by_template.push_back({r[0].as_text(), live});
      s.test_count += live;
    }
  }

  // A bill belongs to the period of its first order row (its source_id). The rows of the
  // period are read through date(order_date) and each one's bills through
  // (source_type, source_id); CROSS JOIN keeps that order.
  const std::string net = sql_micros("i.net_amount");
  db::Row bills = conn.fetch_one(
      fmt::format("SELECT "
                  "COALESCE(SUM(i.payment_status != 'void'), 0), "
                  "COALESCE(SUM(CASE WHEN i.payment_status != 'void' THEN {net} END), 0), "
                  "COALESCE(SUM(CASE WHEN i.payment_status != 'void' THEN {discount} END), 0), "
                  "COALESCE(SUM(CASE WHEN i.payment_status != 'void' THEN {net} - {paid} END), 0), "
                  "COALESCE(SUM(i.payment_status = 'void'), 0), "
                  "COALESCE(SUM(CASE WHEN i.payment_status = 'void' THEN {net} END), 0) "
                  "FROM {orders} o CROSS JOIN invoices i "
                  "ON i.source_type = ?3 AND i.source_id = o.id "
                  "WHERE date(o.order_date) BETWEEN ?1 AND ?2",
                  fmt::arg("net", net), fmt::arg("discount", sql_micros("i.discount_amount")),
                  fmt::arg("paid", sql_micros("i.amount_paid")), fmt::arg("orders", src.orders)),
      {date_from, date_to, src.source_type});
  read_bill_totals(bills, s);

  // Every payment row of the period on bills of this type, whatever their status, grouped by
  // the mode with a trailing " refund" folded back; beside it the refunds on void bills that
  // have an order row, and those of them whose order predates the period. Payments are read
  // through date(paid_at), each bill and its first row by key.
  const std::string amount = sql_micros("p.amount");
  for (const auto& r : conn.fetch_all(
           fmt::format("SELECT CASE WHEN p.payment_mode LIKE '% refund' "
                       "THEN substr(p.payment_mode, 1, length(p.payment_mode) - 7) "
                       "ELSE p.payment_mode END AS mode, "
                       "SUM({amount}) AS total, "
                       "COALESCE(SUM(CASE WHEN i.payment_status = 'void' AND p.amount < 0 "
                       "AND o.id IS NOT NULL THEN -{amount} END), 0), "
                       "COALESCE(SUM(CASE WHEN i.payment_status = 'void' AND p.amount < 0 "
                       "AND date(o.order_date) < ?1 THEN -{amount} END), 0) "
                       "FROM invoice_payments p CROSS JOIN invoices i ON i.id = p.invoice_id "
                       "LEFT JOIN {orders} o ON o.id = i.source_id "
                       "WHERE {days} AND i.source_type = ?3 "
                       "GROUP BY mode ORDER BY total DESC, mode",
                       fmt::arg("amount", amount), fmt::arg("orders", src.orders),
                       fmt::arg("days", local_days_between_sql("p.paid_at", "?1", "?2"))),
           {date_from, date_to, src.source_type})) {
    add_payment_mode_row(r, s);
  }
  return s;
}

}  // namespace kalvix::store
