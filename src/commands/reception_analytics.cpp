/*
 * Answers one command with the counts and billing figures of a report period. The handler turns
 * the period arguments into a date range, reads the counts and then the OP and IP billing sections
 * over one pooled connection, and adds the two sections up in memory. The combined figures go at
 * the top level of the answer and the separate ones under "op" and "ip", all through the same
 * field writer, so their keys match.
 */
#include "commands/reception_analytics.h"

#include <algorithm>

#include "commands/billing_section_json.h"
#include "store/reception_report.h"
#include "support/periods.h"

namespace kalvix::commands {

using app::Json;

namespace {

Json section_json(const store::ReceptionBillingSection& s) {
  Json out = Json::object();
  put_billing_section_fields(out, s);
  return out;
}

// OP and IP added up; income rows merged by exact mode name (OP's first), then ordered by
// amount, largest first, keeping the merged order among equals.
store::ReceptionBillingSection combine(const store::ReceptionBillingSection& op,
                                       const store::ReceptionBillingSection& ip) {
  store::ReceptionBillingSection c;
  c.bill_count = op.bill_count + ip.bill_count;
  c.gross_billed = op.gross_billed + ip.gross_billed;
  c.discount_given = op.discount_given + ip.discount_given;
  c.outstanding_amount = op.outstanding_amount + ip.outstanding_amount;
  c.voided_bill_count = op.voided_bill_count + ip.voided_bill_count;
  c.voided_bill_amount = op.voided_bill_amount + ip.voided_bill_amount;
  c.refunded_amount = op.refunded_amount + ip.refunded_amount;
  c.refunded_prior_bills_amount = op.refunded_prior_bills_amount + ip.refunded_prior_bills_amount;
  // With OP cash 100 and IP cash 50 and card 200, the list grows to cash 150, card 200 and is then
  // sorted to card, cash. Names are compared as they stand, so "Cash" and "cash" would remain two
  // rows.
  for (const auto* section : {&op, &ip}) {
    for (const auto& row : section->income_by_mode) {
      auto it = std::find_if(c.income_by_mode.begin(), c.income_by_mode.end(),
                             [&](const auto& m) { return m.payment_mode == row.payment_mode; });
      if (it == c.income_by_mode.end()) {
        c.income_by_mode.push_back(row);
      } else {
        it->amount += row.amount;
      }
    }
  }
  std::stable_sort(c.income_by_mode.begin(), c.income_by_mode.end(),
                   [](const auto& a, const auto& b) { return a.amount > b.amount; });
  // Summed from the merged rows rather than from the two sections' own totals, so the total agrees
  // with the modes listed beside it.
  for (const auto& m : c.income_by_mode) c.total_income += m.amount;
  return c;
}

Json get_reception_period_report(app::CommandContext& ctx) {
  std::string period = ctx.str("period");
  std::optional<std::string> from_month = ctx.opt_str("fromMonth");
  std::optional<std::string> to_month = ctx.opt_str("toMonth");
  // Resolved before a connection is taken, and used for all three reads so that they cover the
  // same days.
  support::ResolvedPeriodRange range = support::resolve_period_range(period, from_month, to_month);

  auto conn = ctx.pool().acquire();
  store::ReceptionCounts counts = store::reception_counts(*conn, range.date_from, range.date_to);
  store::ReceptionBillingSection op =
      store::billing_section(*conn, "OP", range.date_from, range.date_to);
  store::ReceptionBillingSection ip =
      store::billing_section(*conn, "IP", range.date_from, range.date_to);

  Json out = Json::object();
  out["period"] = period;
  out["dateFrom"] = range.date_from;
  out["dateTo"] = range.date_to;
  out["opVisitCount"] = counts.op_visit_count;
  out["opVisitCancelledCount"] = counts.op_visit_cancelled_count;
  out["ipAdmissionCount"] = counts.ip_admission_count;
  out["ipDischargeCount"] = counts.ip_discharge_count;
  put_billing_section_fields(out, combine(op, ip));
  out["op"] = section_json(op);
  out["ip"] = section_json(ip);
  return out;
}

}  // namespace

void register_reception_analytics_commands(app::Registry& registry) {
  registry.add_pooled_long("get_reception_period_report", get_reception_period_report);
}

}  // namespace kalvix::commands
