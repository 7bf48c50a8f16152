/*
 * Builds the pharmacy's reports from store queries, in rupees and unit counts. Four of them write
 * JSON text row by row inside the store's callbacks and add up totals on the way, so the totals
 * follow the arrays in the output; the financials report merges several daily queries in a map
 * first. The expiry watch and the schedule register can be paged: a reply to a limited request
 * carries a cursor, which the caller sends back to get the rows after it.
 */
#include "commands/pharmacy_reports_lite.h"

#include <map>
#include <string_view>

#include "app/command.h"
#include "store/pharmacy_reports.h"
#include "store/purchases.h"
#include "support/json_text.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::Json;
using support::Money;

namespace {

// Either end may be missing; it is then passed to the store as an empty optional, with no default
// filled in here.
store::ReportPeriod period_args(const CommandContext& ctx) {
  return {ctx.opt_str("startDate"), ctx.opt_str("endDate")};
}

// The part of the expiry watch asked for: all of it, or `expiryLimit` rows after
// `expiryAfter` (the `expiryNext` of the page before).
store::ExpiryPage expiry_page(const CommandContext& ctx) {
  store::ExpiryPage page;
  page.limit = ctx.opt_i64("expiryLimit");
  // An absent limit means the whole watch, so 0 is refused and not taken as another way to ask for
  // everything.
  if (page.limit && *page.limit < 1) throw app::CommandError("expiryLimit must be at least 1");
  if (auto after = ctx.opt_value("expiryAfter")) {
    // A cursor is handed out only in replies to a limited request, so one arriving without a limit
    // is refused.
    if (!page.limit) throw app::CommandError("expiryAfter goes with expiryLimit");
    app::ObjectArg o(ctx, "expiryAfter", *after, "ExpiryCursor");
    // These names must match the ones written under expiryNext below, since the caller sends that
    // object back as it got it. The batch key tells apart two batches of one product that expire
    // on the same day.
    page.after = store::ExpiryCursor{o.str("day"), o.str("productName"), o.i64("batchKey")};
  }
  return page;
}

// The paging arguments are read before the connection is acquired, so a bad cursor fails early.
// The two arrays are written one after the other, and the totals can only be written once both are
// closed.
std::string get_inventory_report_lite(CommandContext& ctx) {
  const store::ExpiryPage page = expiry_page(ctx);
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  Money total;
  out.begin_object().key("stockValue").begin_array();
  store::for_each_stock_value(*conn, [&](const store::StockValueRow& r) {
    out.begin_object()
        .field("productName", r.product_name)
        .field("totalQty", r.total_qty)
        .field("stockValue", r.stock_value.rupees())
        .end_object();
    // Summed as Money and turned into rupees once at the end, so the total does not add up
    // converted figures.
    total += r.stock_value;
  });
  std::int64_t critical = 0, warning = 0;
  std::string last_day, last_name;
  std::int64_t last_key = 0;
  out.end_array().key("expiryWatch").begin_array();
  const bool more = store::for_each_expiry_watch(*conn, page, [&](const store::ExpiryWatchRow& r) {
    out.begin_object()
        .field("productName", r.product_name)
        .field("batchNumber", r.batch_number)
        .field("expiryDate", r.expiry_date)
        .field("qty", r.qty)
        .field("tier", r.critical ? "critical" : "warning")
        .end_object();
    (r.critical ? critical : warning) += 1;
    // Overwritten on every row, so after the loop these hold the last row sent. The cursor takes
    // r.day, a separate field from the expiry_date shown in the row.
    last_day = r.day;
    last_name = r.product_name;
    last_key = r.batch_key;
  });
  out.end_array();
  if (page.limit) {
    // A page of the watch: the counts are those of all of it.
    const store::ExpiryCounts counts = store::count_expiry_watch(*conn);
    // Replaces what the callback counted, which covers this page alone. With a limit of 2 on a
    // watch of 5 critical and 3 warning rows, the callback reaches 2 at most, and the reply says 5
    // and 3.
    critical = counts.critical;
    warning = counts.warning;
  }
  out.field("totalStockValue", total.rupees())
      .field("expiryCriticalCount", critical)
      .field("expiryWarningCount", warning);
  // The key has three states: missing when no limit was given, an object while rows remain, and
  // null on the last page.
  if (page.limit) {
    out.key("expiryNext");
    if (more) {
      out.begin_object()
          .field("day", last_day)
          .field("productName", last_name)
          .field("batchKey", last_key)
          .end_object();
    } else {
      out.null();
    }
  }
  out.end_object();
  return out.take();
}

// Lists the purchases of a period with their payment status, then the spend per supplier. The
// overall totals are added up from the purchase rows, not from the supplier breakdown.
std::string get_purchases_report_lite(CommandContext& ctx) {
  const store::ReportPeriod period = period_args(ctx);
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  Money spend;
  std::int64_t pending = 0, count = 0;
  out.begin_object().key("purchases").begin_array();
  store::for_each_report_purchase(*conn, period, [&](const store::PurchaseReportRow& r) {
    // Paid: supplier payments and credits applied.
    const char* status = support::payment_status(r.paid, r.total_amount);
    out.begin_object()
        .field("invoiceDate", r.invoice_date)
        .field("supplierName", r.supplier_name)
        .field("invoiceNumber", r.invoice_number)
        .field("grnNumber", r.grn_number)
        .field("totalAmount", r.total_amount.rupees())
        .field("paymentStatus", status)
        .end_object();
    spend += r.total_amount;
    ++count;
    // Counts invoices and not money: one that is partly paid adds 1, just as one with nothing paid
    // does, as long as the store deems it outstanding.
    if (store::payment_outstanding(r.paid, r.total_amount)) ++pending;
  });
  out.end_array().key("supplierBreakdown").begin_array();
  // A second query given the same period, so the breakdown covers the same dates as the rows
  // above.
  for (const auto& r : store::list_supplier_spend(*conn, period)) {
    out.begin_object()
        .field("supplierName", r.supplier_name)
        .field("totalSpend", r.total_spend.rupees())
        .field("invoiceCount", r.invoice_count)
        .end_object();
  }
  out.end_array()
      .field("totalSpend", spend.rupees())
      .field("pendingCount", pending)
      .field("invoiceCount", count)
      .end_object();
  return out.take();
}

// Merges four daily queries into one row per day. Indexing the map creates a missing day with zero
// amounts, so a day that has only a refund still appears, with sales of 0.
Json get_pharmacy_financials_report(CommandContext& ctx) {
  const store::ReportPeriod period = period_args(ctx);
  auto conn = ctx.pool().acquire();
  struct Day {
    Money sales, profit, refund;
  };
  // Days in ascending order: "YYYY-MM-DD" texts sort by date.
  std::map<std::string, Day> days;
  for (const auto& d : store::sales_by_day(*conn, period)) days[d.day].sales += d.amount;
  // Profit is the margin on sales less the margin on returns, each on the day its query gives.
  // Margins of 300 and 80 on one day leave 220; a day with only the return shows -80. The order of
  // the two loops does not matter.
  for (const auto& d : store::return_margin_by_day(*conn, period)) days[d.day].profit -= d.amount;
  for (const auto& d : store::sale_margin_by_day(*conn, period)) days[d.day].profit += d.amount;
  // Refunds are reported beside sales and are not taken off them here, so salesAmount and
  // totalSales stay as the sales query gave them.
  for (const auto& d : store::refunds_by_day(*conn, period)) days[d.day].refund += d.amount;
  // Grouped by payment mode and not by day, so collections stay out of the daily rows and have a
  // total of their own.
  const auto collections = store::collections_by_mode(*conn, period);

  Json daily = Json::array();
  Money sales, refunds, profit, collected;
  for (const auto& [day, f] : days) {
    Json row = Json::object();
    row["date"] = day;
    row["salesAmount"] = f.sales.rupees();
    row["refundAmount"] = f.refund.rupees();
    row["profitAmount"] = f.profit.rupees();
    daily.push_back(std::move(row));
    sales += f.sales;
    refunds += f.refund;
    profit += f.profit;
  }
  Json modes = Json::array();
  for (const auto& c : collections) {
    Json row = Json::object();
    row["paymentMode"] = c.payment_mode;
    row["amount"] = c.amount.rupees();
    modes.push_back(std::move(row));
    collected += c.amount;
  }
  Json out = Json::object();
  out["daily"] = std::move(daily);
  out["collectionsByMode"] = std::move(modes);
  out["totalSales"] = sales.rupees();
  out["totalRefunds"] = refunds.rupees();
  out["totalProfit"] = profit.rupees();
  out["totalCollections"] = collected.rupees();
  return out;
}

// Writes one row per record from the store and sums three totals; sold units are shown in the rows
// but have no total.
std::string get_narcotics_movement_report(CommandContext& ctx) {
  const store::ReportPeriod period = period_args(ctx);
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  std::int64_t inward = 0, returned = 0, closing = 0;
  out.begin_object().key("rows").begin_array();
  store::for_each_narcotics_movement(*conn, period, [&](const store::NarcoticsRow& r) {
    out.begin_object()
        .field("productName", r.product_name)
        .field("batchNumber", r.batch_number)
        .field("invoiceDate", r.invoice_date)
        .field("inwardQty", r.inward_qty)
        .field("purchaseReturnedQty", r.purchase_returned_qty)
        .field("soldQty", r.sold_qty)
        .field("customerReturnedQty", r.customer_returned_qty)
        .field("closingQty", r.closing_qty)
        .field("supplierName", r.supplier_name)
        .end_object();
    inward += r.inward_qty;
    // Adds returns in both directions: 3 units sent back on purchases and 2 brought back by
    // customers make 5. The total therefore cannot be subtracted from inward to reach closing,
    // which is summed from the rows' own figures.
    returned += r.purchase_returned_qty + r.customer_returned_qty;
    closing += r.closing_qty;
  });
  out.end_array()
      .field("inwardTotal", inward)
      .field("returnedTotal", returned)
      .field("closingTotal", closing)
      .end_object();
  return out.take();
}

// The page asked for: everything, or `limit` rows after the cursor `after` (the `next` of the
// page before).
store::SchedulePage schedule_page(const CommandContext& ctx) {
  store::SchedulePage page;
  page.limit = ctx.opt_i64("limit");
  if (page.limit && *page.limit < 1) throw app::CommandError("limit must be at least 1");
  if (auto after = ctx.opt_value("after")) {
    if (!page.limit) throw app::CommandError("after goes with limit");
    app::ObjectArg o(ctx, "after", *after, "ScheduleCursor");
    const std::string type = o.str("movementType");
    // The cursor keeps the type as a flag that is true for "sale". Without this check any unknown
    // word would pass as a purchase and the page would start in the wrong place.
    if (type != "purchase" && type != "sale") {
      throw app::CommandError("movementType must be purchase or sale");
    }
    page.after =
        store::ScheduleCursor{o.str("date"), type == "sale", o.str("productName"), o.str("id")};
  }
  return page;
}

// Writes the register of scheduled-drug movements in a period, whole or by page. The schedule
// counts appear in both forms; the purchase and sale counts and the cursor appear only when a
// limit is given.
std::string get_schedule_drug_report(CommandContext& ctx) {
  const store::ReportPeriod period = period_args(ctx);
  const store::SchedulePage page = schedule_page(ctx);
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  std::int64_t h = 0, h1 = 0, x = 0, purchases = 0, sales = 0;
  std::string last_date, last_type, last_name, last_id;
  out.begin_object().key("rows").begin_array();
  const bool more = store::for_each_schedule_movement(
      *conn, period, page, [&](const store::ScheduleMovementRow& r) {
        out.begin_object()
            .field("date", r.date)
            .field("movementType", r.movement_type)
            .field("partyName", r.party_name)
            .field("reference", r.reference)
            .field("productName", r.product_name)
            .field("drugSchedule", r.drug_schedule)
            .field("batchNumber", r.batch_number)
            .field("expiryDate", r.expiry_date)
            .field("quantity", r.quantity)
            .field("currentStock", r.current_stock)
            .end_object();
        // Counted over movement rows, whole text, folding ASCII letters only.
        if (support::equals_ignoring_ascii_case(r.drug_schedule, "H")) ++h;
        // The three tests exclude one another, so a row adds to one counter at most: "h1" raises
        // h1 and leaves h alone. A row with some other schedule is still written but counted in
        // none.
        if (support::equals_ignoring_ascii_case(r.drug_schedule, "H1")) ++h1;
        if (support::equals_ignoring_ascii_case(r.drug_schedule, "X")) ++x;
        // The cursor is needed only for a page, so a run over the whole register skips these
        // copies.
        if (page.limit) {
          last_date = r.date;
          last_type = r.movement_type;
          last_name = r.product_name;
          last_id = r.id;
        }
      });
  out.end_array();
  if (page.limit) {
    // A page: the counts are those of the whole register, and `next` is where the page ended
    // while rows are left.
    const store::ScheduleCounts counts = store::count_schedule_movements(*conn, period);
    // Assigned and not added, because the callback has already counted this page's rows and adding
    // would count them twice.
    h = counts.h;
    h1 = counts.h1;
    x = counts.x;
    purchases = counts.purchases;
    sales = counts.sales;
  }
  out.field("scheduleHCount", h).field("scheduleH1Count", h1).field("scheduleXCount", x);
  if (page.limit) {
    // The rows of each kind in the whole register: a paper of part of it says how much it holds.
    out.field("purchaseCount", purchases).field("saleCount", sales);
    // Holds the same four fields that schedule_page reads back, so a change to one needs the same
    // change in the other. It is null once no rows are left.
    out.key("next");
    if (more) {
      out.begin_object()
          .field("date", last_date)
          .field("movementType", last_type)
          .field("productName", last_name)
          .field("id", last_id)
          .end_object();
    } else {
      out.null();
    }
  }
  out.end_object();
  return out.take();
}

}  // namespace

void register_pharmacy_reports_commands(app::Registry& registry) {
  // This handler returns a Json value, which grows with days and payment modes and not with single
  // sales. The handlers below return finished JSON text and so use the text form of registration.
  registry.add_pooled_long("get_pharmacy_financials_report", get_pharmacy_financials_report);
  // Registers of a period run to thousands of rows: written straight to JSON text.
  registry.add_pooled_text("get_inventory_report_lite", get_inventory_report_lite);
  registry.add_pooled_text("get_purchases_report_lite", get_purchases_report_lite);
  registry.add_pooled_text("get_narcotics_movement_report", get_narcotics_movement_report);
  registry.add_pooled_text("get_schedule_drug_report", get_schedule_drug_report);
}

}  // namespace kalvix::commands
