/*
 * Answers the diagnostics figures of one period, for lab, X-ray and USG orders, as a single JSON
 * object. The handler resolves the period to a date range, reads the three sections over one
 * connection, and builds the answer from them once the reads are done.
 */
#include "commands/lab_analytics.h"

#include "commands/billing_section_json.h"
#include "store/diagnostics_report.h"
#include "support/periods.h"

namespace kalvix::commands {

using app::Json;

namespace {

// The fourteen section fields, in their order, into `out`.
void put_section_fields(Json& out, const store::DiagnosticsSection& s) {
  out["testCount"] = s.test_count;
  out["cancelledTestCount"] = s.cancelled_test_count;
  out["unbilledTestCount"] = s.unbilled_test_count;
  // Starts as an array, so a section with no tests answers [] and not null.
  Json by_template = Json::array();
  for (const auto& t : s.tests_by_template) {
    Json row = Json::object();
    row["templateName"] = t.template_name;
    row["count"] = t.count;
    by_template.push_back(std::move(row));
  }
  out["testsByTemplate"] = std::move(by_template);
  put_billing_section_fields(out, s);
}

Json get_lab_period_report(app::CommandContext& ctx) {
  std::string period = ctx.str("period");
  std::optional<std::string> from_month = ctx.opt_str("fromMonth");
  std::optional<std::string> to_month = ctx.opt_str("toMonth");
  // Resolved before a connection is taken, so none is held while the arguments are worked out.
  support::ResolvedPeriodRange range = support::resolve_period_range(period, from_month, to_month);

  auto conn = ctx.pool().acquire();
  // One read transaction, so the three sections describe the same moment.
  db::Transaction tx(*conn, db::Transaction::Mode::Deferred);
  auto section = [&](store::DiagnosticOrders orders) {
    return store::diagnostics_section(*conn, orders, range.date_from, range.date_to);
  };
  store::DiagnosticsSection lab = section(store::DiagnosticOrders::Lab);
  store::DiagnosticsSection xray = section(store::DiagnosticOrders::Xray);
  store::DiagnosticsSection usg = section(store::DiagnosticOrders::Usg);
  // The sections are held by value by now, so the read can end before the JSON is built.
  tx.commit();

  Json out = Json::object();
  out["period"] = period;
  out["dateFrom"] = range.date_from;
  out["dateTo"] = range.date_to;
  // The lab fields lie at the top level. The other two sections use the same keys, so each needs
  // an object of its own or it would overwrite the lab figures.
  put_section_fields(out, lab);
  Json x = Json::object();
  put_section_fields(x, xray);
  out["xray"] = std::move(x);
  Json u = Json::object();
  put_section_fields(u, usg);
  out["usg"] = std::move(u);
  return out;
}

}  // namespace

void register_lab_analytics_commands(app::Registry& registry) {
  registry.add_pooled_long("get_lab_period_report", get_lab_period_report);
}

}  // namespace kalvix::commands
