#include "store/reception_report.h"

#include <fmt/format.h>

#include <cstdlib>

#include "store/local_day.h"

namespace kalvix::store {

using support::Money;
using support::sql_micros;

void read_bill_totals(const db::Row& bills, ReceptionBillingSection& s) {
  s.bill_count = bills[0].as_int();
  s.gross_billed = Money::from_micros(bills[1].as_int());
  s.discount_given = Money::from_micros(bills[2].as_int());
  s.outstanding_amount = Money::from_micros(bills[3].as_int());
  s.voided_bill_count = bills[4].as_int();
  s.voided_bill_amount = Money::from_micros(bills[5].as_int());
}

void add_payment_mode_row(const db::Row& r, ReceptionBillingSection& s) {
  const Money total = Money::from_micros(r[1].as_int());
  s.refunded_amount += Money::from_micros(r[2].as_int());
  s.refunded_prior_bills_amount += Money::from_micros(r[3].as_int());
  // A mode whose payments and refunds cancel out is not listed.
  if (abs(total) > support::kBillingTolerance) {
    s.income_by_mode.push_back({r[0].as_text(), total});
    s.total_income += total;
  }
}

ReceptionCounts reception_counts(db::Connection& conn, const std::string& date_from,
                                 const std::string& date_to) {
  // Each count reads an index on date(...) of its column (migration
  // 20261214100000_billing_report_indexes); every instant is placed on the installation's own
  // day, as the period's dates are.
  ReceptionCounts c;
  const std::string visits = local_days_between_sql("visit_date", "?1", "?2");
  c.op_visit_count =
      conn.scalar(fmt::format("SELECT COUNT(*) FROM op_visits WHERE {} AND status != 'cancelled'",
                              visits),
                  {date_from, date_to})
          .as_int();
  c.op_visit_cancelled_count =
      conn.scalar(fmt::format("SELECT COUNT(*) FROM op_visits WHERE {} AND status = 'cancelled'",
                              visits),
                  {date_from, date_to})
          .as_int();
  c.ip_admission_count = conn.scalar(fmt::format("SELECT COUNT(*) FROM ip_admissions WHERE {}",
                                                 local_days_between_sql("admitted_at", "?1", "?2")),
                                     {date_from, date_to})
                             .as_int();
  c.ip_discharge_count =
      conn.scalar(fmt::format("SELECT COUNT(*) FROM ip_admissions WHERE discharged_at IS NOT NULL "
                              "AND {}",
                              local_days_between_sql("discharged_at", "?1", "?2")),
                  {date_from, date_to})
          .as_int();
  return c;
}

ReceptionBillingSection billing_section(db::Connection& conn, const std::string& source_type,
                                        const std::string& date_from, const std::string& date_to) {
  ReceptionBillingSection s;
  // Money is summed as whole millionths: integer sums are exact whatever the number and order
  // of the rows.
  const std::string net = sql_micros("net_amount");
  // Live and voided bills of the period in one pass over (source_type, date(invoice_date)).
  db::Row bills = conn.fetch_one(
      fmt::format("SELECT "
                  "COALESCE(SUM(payment_status != 'void'), 0), "
                  "COALESCE(SUM(CASE WHEN payment_status != 'void' THEN {net} END), 0), "
                  "COALESCE(SUM(CASE WHEN payment_status != 'void' THEN {discount} END), 0), "
                  "COALESCE(SUM(CASE WHEN payment_status != 'void' THEN {net} - {paid} END), 0), "
                  "COALESCE(SUM(payment_status = 'void'), 0), "
                  "COALESCE(SUM(CASE WHEN payment_status = 'void' THEN {net} END), 0) "
                  "FROM invoices WHERE source_type = ?1 AND {days}",
                  fmt::arg("days", local_days_between_sql("invoice_date", "?2", "?3")),
                  fmt::arg("net", net), fmt::arg("discount", sql_micros("discount_amount")),
                  fmt::arg("paid", sql_micros("amount_paid"))),
      {source_type, date_from, date_to});
  read_bill_totals(bills, s);

  // Every payment row of the period (payments and refunds, live and void bills), grouped by the
  // mode with a trailing " refund" folded back, with the refunds on void bills beside. The
  // payments are read through date(paid_at) and each invoice by its key (CROSS JOIN keeps that
  // order: reading the invoices first would visit every bill of the source type).
  const std::string amount = sql_micros("p.amount");
  auto rows = conn.fetch_all(
      fmt::format("SELECT CASE WHEN p.payment_mode LIKE '% refund' "
                  "THEN substr(p.payment_mode, 1, length(p.payment_mode) - 7) "
                  "ELSE p.payment_mode END AS mode, "
                  "SUM({amount}) AS total, "
                  "COALESCE(SUM(CASE WHEN i.payment_status = 'void' AND p.amount < 0 "
                  "THEN -{amount} END), 0), "
                  "COALESCE(SUM(CASE WHEN i.payment_status = 'void' AND p.amount < 0 "
                  "AND {bill_day} < ?2 THEN -{amount} END), 0) "
                  "FROM invoice_payments p CROSS JOIN invoices i ON i.id = p.invoice_id "
                  "WHERE {days} AND i.source_type = ?1 "
                  "GROUP BY mode ORDER BY total DESC, mode",
                  fmt::arg("amount", amount), fmt::arg("bill_day", local_day_sql("i.invoice_date")),
                  fmt::arg("days", local_days_between_sql("p.paid_at", "?2", "?3"))),
      {source_type, date_from, date_to});
  for (const auto& r : rows) add_payment_mode_row(r, s);
  return s;
}

}  // namespace kalvix::store
