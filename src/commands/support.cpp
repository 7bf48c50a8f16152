/*
 * Registers one main-thread command that passes the period and its optional month bounds to the
 * shared period resolver and answers with the range it returns, as dateFrom and dateTo.
 */
#include "commands/support.h"

#include "support/periods.h"

namespace kalvix::commands {

void register_support_commands(app::Registry& registry) {
  registry.add_main("resolve_report_period_range", [](app::CommandContext& ctx) {
    std::string period = ctx.str("period");
    std::optional<std::string> from_month = ctx.opt_str("fromMonth");
    std::optional<std::string> to_month = ctx.opt_str("toMonth");
    support::ResolvedPeriodRange range =
        support::resolve_period_range(period, from_month, to_month);
    app::Json out;
    out["dateFrom"] = range.date_from;
    out["dateTo"] = range.date_to;
    return out;
  });
}

}  // namespace kalvix::commands
