#include "store/pharmacy_reports.h"

#include <fmt/format.h>

#include <string_view>

#include "store/batches.h"
#include "store/expiry_day.h"
#include "store/local_day.h"

namespace kalvix::store {

using support::Money;

namespace {

// The period as SQL: each given bound becomes one bound parameter. `on(column)`, for a date
// typed as a day (an invoice date), compares date() of the column with date() of the bounds,
// the form the calendar-day indexes serve; an instant is placed on the local day instead.
// Only these fixed fragments enter the text; the bounds are always bound.
class PeriodSql {
 public:
  explicit PeriodSql(const ReportPeriod& p) : bounds_(p) {
    if (p.start_date) {
      params_.emplace_back(*p.start_date);
      start_ = fmt::format("?{}", params_.size());
    }
    if (p.end_date) {
      params_.emplace_back(*p.end_date);
      end_ = fmt::format("?{}", params_.size());
    }
  }
  std::string on(std::string_view column) const {
    std::string out;
    if (!start_.empty()) out += fmt::format("date({}) >= date({})", column, start_);
    if (!end_.empty()) {
      if (!out.empty()) out += " AND ";
      out += fmt::format("date({}) <= date({})", column, end_);
    }
    return out.empty() ? "1" : out;
  }
  // An instant column (UTC text) placed on the installation's own calendar day (see
  // local_day.h), its local day within the bounds.
  std::string on_local_days(std::string_view column) const {
    std::string out;
    if (!start_.empty()) out += local_day_from_sql(column, start_);
    if (!end_.empty()) {
      if (!out.empty()) out += " AND ";
      out += local_day_until_sql(column, end_);
    }
    return out.empty() ? "1" : out;
  }
  // The same for figures grouped by that day: with an open bound a date that SQLite cannot
  // read would form a day without a date; such rows cannot be placed on a day and are left out.
  std::string on_local_day(std::string_view column) const {
    return fmt::format("{} AND {} IS NOT NULL", on_local_days(column), local_day(column));
  }
  static std::string local_day(std::string_view column) { return local_day_sql(column); }
  const db::Params& params() const { return params_; }
  const ReportPeriod& bounds() const { return bounds_; }

 private:
  ReportPeriod bounds_;
  db::Params params_;
  std::string start_;
  std::string end_;
};

std::string micros_of(std::string_view expr) { return support::sql_micros(std::string(expr)); }

std::vector<DayFigure> day_figures(db::Connection& conn, const std::string& sql,
                                   const db::Params& params) {
  std::vector<DayFigure> out;
  for (const auto& r : conn.fetch_all(sql, params)) {
    out.push_back({r[0].as_text(), Money::from_micros(r[1].as_int())});
  }
  return out;
}

}  // namespace

void for_each_stock_value(db::Connection& conn,
                          const std::function<void(const StockValueRow&)>& fn) {
  // Batches without stock add nothing to either sum. Both are read off the in-stock index
  // ("current_quantity <> 0" selects it; "+" keeps the stock test off the other indexes), which
  // holds the stock and the cost beside the product:
  // only the batches still holding stock are read, and none of their rows, so the years of
  // emptied batches cost nothing, from a cold cache too. Stock is never negative: every writer
  // checks what it takes inside its transaction.
  const std::string sql = fmt::format(
      "SELECT p.name, "
      "(SELECT COALESCE(SUM({0}), 0) FROM purchase_items b "
      " WHERE b.product_id = p.id AND b.archived_at IS NULL AND b.current_quantity <> 0 "
      " AND +b.current_quantity > 0), "
      "(SELECT COALESCE(SUM({1}), 0) FROM purchase_items b "
      " WHERE b.product_id = p.id AND b.archived_at IS NULL AND b.current_quantity <> 0 "
      " AND +b.current_quantity > 0) AS value "
      "FROM products p WHERE p.archived_at IS NULL ORDER BY value DESC, p.name",
      batch_units_sql("b.current_quantity"),
      micros_of(batch_units_sql("b.current_quantity") + " * b.purchase_price"));
  conn.for_each(sql, {}, [&](const db::RowView& r) {
    fn({r.text(0), r.int64(1), Money::from_micros(r.int64(2))});
  });
}

namespace {

// A batch's day on the watch: its expiry day as the inventory and the point of sale count it (a
// "YYYY-MM" is the end of its month; a text that names no day is not on the watch).
std::string watch_day_sql() { return expiry_day_sql("b.expiry_date"); }

// The watch's batches: each product's batches in stock read off the in-stock index, whose expiry
// date is tested there. Days to expiry are counted from the clinic's own day, as the inventory
// counts them.
std::string expiry_watch_from() {
  return fmt::format(
      "FROM products p CROSS JOIN purchase_items b ON b.product_id = p.id "
      "WHERE b.archived_at IS NULL AND b.current_quantity <> 0 AND +b.current_quantity > 0 "
      "AND p.archived_at IS NULL AND {1} <= date({0}, '+180 days') ",
      local_today_sql(), watch_day_sql());
}

std::string expiry_critical_sql() {
  return fmt::format("julianday({1}) - julianday({0}) <= 30", local_today_sql(), watch_day_sql());
}

}  // namespace

bool for_each_expiry_watch(db::Connection& conn, const ExpiryPage& page,
                           const std::function<void(const ExpiryWatchRow&)>& fn) {
  db::Params params;
  std::string after;
  if (page.after) {
    params = {page.after->day, page.after->product_name, page.after->batch_key};
    after = fmt::format(
        "AND ({0} > ?1 OR ({0} = ?1 AND (p.name > ?2 OR (p.name = ?2 AND b.rowid > ?3)))) ",
        watch_day_sql());
  }
  // A page sorts the keys of the watch alone, off the index, and then reads the batch numbers of
  // its own rows only.
  std::string sql;
  if (page.limit) {
    params.emplace_back(*page.limit + 1);
    sql = fmt::format(
        "SELECT x.name, (SELECT batch_number FROM purchase_items WHERE rowid = x.batch_key), "
        "x.expiry_date, x.qty, x.critical, x.day, x.batch_key FROM ("
        "SELECT p.name AS name, b.expiry_date AS expiry_date, b.current_quantity AS qty, "
        "{0} AS critical, {4} AS day, b.rowid AS batch_key {1}{2}"
        "ORDER BY day, p.name, b.rowid LIMIT ?{3}) x ORDER BY x.day, x.name, x.batch_key",
        expiry_critical_sql(), expiry_watch_from(), after, params.size(), watch_day_sql());
  } else {
    sql = fmt::format(
        "SELECT p.name, b.batch_number, b.expiry_date, b.current_quantity, {0}, "
        "{3} AS day, b.rowid {1}{2}ORDER BY day, p.name, b.rowid",
        expiry_critical_sql(), expiry_watch_from(), after, watch_day_sql());
  }
  std::int64_t left = page.limit.value_or(-1);
  bool more = false;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    if (left == 0) {
      more = true;
      return;
    }
    fn({r.text(0), r.text(1), r.text(2), r.int64(3), r.int64(4) != 0, r.text(5), r.int64(6)});
    if (left > 0) --left;
  });
  return more;
}

ExpiryCounts count_expiry_watch(db::Connection& conn) {
  auto r =
      conn.fetch_one(fmt::format("SELECT COALESCE(SUM({0}), 0), COALESCE(SUM(NOT ({0})), 0) {1}",
                                 expiry_critical_sql(), expiry_watch_from()));
  return {r[0].as_int(), r[1].as_int()};
}

namespace {

// Purchases the purchase report counts: neither opening stock nor void, in the period. The void
// flag is kept off its own index ("+"): nearly every purchase is not void, and the period's day
// index is the one that narrows.
std::string report_purchases_where(const PeriodSql& period) {
  return "COALESCE(pu.is_opening_stock, 0) = 0 AND +pu.is_void = 0 AND " +
         period.on("pu.invoice_date");
}

}  // namespace

void for_each_report_purchase(db::Connection& conn, const ReportPeriod& p,
                              const std::function<void(const PurchaseReportRow&)>& fn) {
  const PeriodSql period(p);
  const std::string sql = fmt::format(
      "SELECT pu.invoice_date, COALESCE(su.name, 'No supplier'), pu.invoice_number, "
      "pu.grn_number, {0}, "
      "COALESCE((SELECT SUM({1}) FROM purchase_payments pp WHERE pp.purchase_id = pu.id), 0) + "
      "COALESCE((SELECT SUM({2}) FROM supplier_credit_applications ca "
      "WHERE ca.purchase_id = pu.id), 0) "
      "FROM purchases pu LEFT JOIN suppliers su ON su.id = pu.supplier_id "
      "WHERE {3} ORDER BY pu.invoice_date DESC, pu.created_at DESC",
      micros_of("pu.total_amount"), micros_of("pp.amount"), micros_of("ca.amount"),
      report_purchases_where(period));
  conn.for_each(sql, period.params(), [&](const db::RowView& r) {
    fn({r.text(0), r.text(1), r.text(2), r.text(3), Money::from_micros(r.int64(4)),
        Money::from_micros(r.int64(5))});
  });
}

std::vector<SupplierSpendRow> list_supplier_spend(db::Connection& conn, const ReportPeriod& p) {
  const PeriodSql period(p);
  const std::string sql = fmt::format(
      "SELECT COALESCE(su.name, 'No supplier') AS supplier, SUM({0}) AS spend, COUNT(*) "
      "FROM purchases pu LEFT JOIN suppliers su ON su.id = pu.supplier_id "
      "WHERE {1} GROUP BY supplier ORDER BY spend DESC, supplier",
      micros_of("pu.total_amount"), report_purchases_where(period));
  std::vector<SupplierSpendRow> out;
  for (const auto& r : conn.fetch_all(sql, period.params())) {
    out.push_back({r[0].as_text(), Money::from_micros(r[1].as_int()), r[2].as_int()});
  }
  return out;
}

std::vector<DayFigure> sales_by_day(db::Connection& conn, const ReportPeriod& p) {
  const PeriodSql period(p);
  return day_figures(conn,
                     fmt::format("SELECT {} AS day, SUM({}) FROM sales s "
                                 "WHERE s.bill_status <> 'cancelled' AND {} GROUP BY day",
                                 PeriodSql::local_day("s.bill_date"), micros_of("s.net_amount"),
                                 period.on_local_day("s.bill_date")),
                     period.params());
}

std::vector<DayFigure> sale_margin_by_day(db::Connection& conn, const ReportPeriod& p) {
  const PeriodSql period(p);
  return day_figures(
      conn,
      fmt::format("SELECT {} AS day, SUM({}) FROM sales s "
                  "CROSS JOIN sale_items si ON si.sale_id = s.id "
                  "LEFT JOIN purchase_items b ON b.id = si.purchase_item_id "
                  "WHERE s.bill_status <> 'cancelled' AND {} GROUP BY day",
                  PeriodSql::local_day("s.bill_date"),
                  micros_of("si.quantity * (si.unit_price - COALESCE(b.purchase_price, 0))"),
                  period.on_local_day("s.bill_date")),
      period.params());
}

std::vector<DayFigure> return_margin_by_day(db::Connection& conn, const ReportPeriod& p) {
  const PeriodSql period(p);
  return day_figures(
      conn,
      fmt::format("SELECT {} AS day, SUM({}) FROM sale_returns r "
                  "CROSS JOIN sale_return_items ri ON ri.sale_return_id = r.id "
                  "JOIN sale_items si ON si.id = ri.sale_item_id "
                  "JOIN sales s ON s.id = r.sale_id "
                  "LEFT JOIN purchase_items b ON b.id = si.purchase_item_id "
                  "WHERE s.bill_status <> 'cancelled' AND {} GROUP BY day",
                  PeriodSql::local_day("r.created_at"),
                  micros_of("ri.quantity * (si.unit_price - COALESCE(b.purchase_price, 0))"),
                  period.on_local_day("r.created_at")),
      period.params());
}

std::vector<DayFigure> refunds_by_day(db::Connection& conn, const ReportPeriod& p) {
  const PeriodSql period(p);
  return day_figures(conn,
                     fmt::format("SELECT {} AS day, SUM({}) FROM sale_returns r "
                                 "WHERE {} GROUP BY day",
                                 PeriodSql::local_day("r.created_at"), micros_of("r.refund_amount"),
                                 period.on_local_day("r.created_at")),
                     period.params());
}

std::vector<ModeCollection> collections_by_mode(db::Connection& conn, const ReportPeriod& p) {
  const PeriodSql period(p);
  const std::string sql = fmt::format(
      "SELECT sp.payment_mode, SUM({}) AS collected FROM sale_payments sp "
      "WHERE sp.is_void = 0 AND {} GROUP BY sp.payment_mode "
      "ORDER BY collected DESC, sp.payment_mode",
      micros_of("sp.amount"), period.on_local_day("sp.created_at"));
  std::vector<ModeCollection> out;
  for (const auto& r : conn.fetch_all(sql, period.params())) {
    out.push_back({r[0].as_text(), Money::from_micros(r[1].as_int())});
  }
  return out;
}

void for_each_narcotics_movement(db::Connection& conn, const ReportPeriod& p,
                                 const std::function<void(const NarcoticsRow&)>& fn) {
  const PeriodSql period(p);
  // Driven from the purchases of the period (the day index), so the cost follows the period,
  // not the years of receipts behind it.
  const std::string sql = fmt::format(
      "SELECT p.name, b.batch_number, pu.invoice_date, b.quantity + b.free_quantity, "
      "COALESCE((SELECT SUM(pri.quantity) FROM purchase_return_items pri "
      " JOIN purchase_returns pr ON pr.id = pri.purchase_return_id "
      " WHERE pri.purchase_item_id = b.id AND {0}), 0), "
      "COALESCE((SELECT SUM(si.quantity) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
      " WHERE si.purchase_item_id = b.id AND s.bill_status <> 'cancelled' AND {1}), 0), "
      "COALESCE((SELECT SUM(ri.quantity) FROM sale_items si "
      " JOIN sale_return_items ri ON ri.sale_item_id = si.id "
      " JOIN sale_returns r ON r.id = ri.sale_return_id "
      " WHERE si.purchase_item_id = b.id AND {2}), 0), "
      "b.current_quantity, COALESCE(su.name, 'No supplier') "
      "FROM purchases pu "
      "CROSS JOIN purchase_items b ON b.purchase_id = pu.id "
      "JOIN products p ON p.id = b.product_id "
      "LEFT JOIN suppliers su ON su.id = pu.supplier_id "
      "WHERE (p.is_narcotic = 1 OR upper(COALESCE(p.drug_schedule, '')) = 'X') AND {3} "
      "ORDER BY date(pu.invoice_date) DESC, p.name",
      period.on_local_days("pr.created_at"), period.on_local_days("s.bill_date"),
      period.on_local_days("r.created_at"), period.on("pu.invoice_date"));
  conn.for_each(sql, period.params(), [&](const db::RowView& r) {
    fn({r.text(0), r.text(1), r.text(2), r.int64(3), r.int64(4), r.int64(5), r.int64(6), r.int64(7),
        r.text(8)});
  });
}

namespace {

// The register's two kinds of rows, each ordered as the register is (newest date text first,
// then product name, then id). A page reads each kind after the cursor, a page and one row at
// most; its sales follow the bills' own date index (the bill times bracketing the period's local
// days), so the first rows of a busy month come without sorting the month.
struct ScheduleSql {
  std::string purchases, sales;
};

ScheduleSql schedule_sql(const PeriodSql& period, const SchedulePage& page, db::Params& params) {
  params = period.params();
  auto bind = [&](const std::string& v) {
    params.emplace_back(v);
    return fmt::format("?{}", params.size());
  };
  std::string purchases_after, sales_after, sales_range, limit;
  if (page.after) {
    const ScheduleCursor& c = *page.after;
    const std::string d = bind(c.date), n = bind(c.product_name), id = bind(c.id);
    // On an equal date text the purchases come first: after a purchase, the sales of that date
    // text are all still to come; after a sale, no purchase of it is.
    purchases_after = c.sale ? fmt::format("AND pu.invoice_date < {} ", d)
                             : fmt::format(
                                   "AND (pu.invoice_date < {0} OR (pu.invoice_date = {0} AND "
                                   "(p.name > {1} OR (p.name = {1} AND b.id > {2})))) ",
                                   d, n, id);
    sales_after = c.sale ? fmt::format(
                               "AND (s.bill_date < {0} OR (s.bill_date = {0} AND "
                               "(si.product_name_snapshot > {1} OR "
                               "(si.product_name_snapshot = {1} AND si.id > {2})))) ",
                               d, n, id)
                         : fmt::format("AND s.bill_date <= {} ", d);
  }
  if (page.limit) {
    // The bill times of the period's local days lie within a day of its bounds: the bills' own
    // time index is walked newest first over that stretch alone.
    const ReportPeriod& p = period.bounds();
    if (p.start_date)
      sales_range += fmt::format("AND s.bill_date >= date({}, '-1 day') ", bind(*p.start_date));
    if (p.end_date)
      sales_range += fmt::format("AND s.bill_date < date({}, '+2 day') ", bind(*p.end_date));
    params.emplace_back(*page.limit + 1);
    limit = fmt::format(" LIMIT ?{}", params.size());
  }
  ScheduleSql out;
  out.purchases = fmt::format(
      "SELECT pu.invoice_date, COALESCE(su.name, 'No supplier'), pu.invoice_number, p.name, "
      "p.drug_schedule, b.batch_number, b.expiry_date, b.quantity + b.free_quantity, "
      "b.current_quantity, b.id "
      "FROM purchases pu "
      "CROSS JOIN purchase_items b ON b.purchase_id = pu.id "
      "JOIN products p ON p.id = b.product_id "
      "LEFT JOIN suppliers su ON su.id = pu.supplier_id "
      "WHERE p.drug_schedule IS NOT NULL AND p.drug_schedule <> '' AND {} {}"
      "ORDER BY pu.invoice_date DESC, p.name, b.id{}",
      period.on("pu.invoice_date"), purchases_after, limit);
  out.sales = fmt::format(
      "SELECT s.bill_date, COALESCE(s.patient_name_snapshot, 'Walk-in / unlinked'), "
      "s.bill_number, si.product_name_snapshot, p.drug_schedule, si.batch_number, "
      "si.expiry_date, si.quantity, COALESCE(b.current_quantity, 0), si.id "
      "FROM sales s "
      "CROSS JOIN sale_items si ON si.sale_id = s.id "
      "JOIN products p ON p.id = si.product_id "
      "LEFT JOIN purchase_items b ON b.id = si.purchase_item_id "
      "WHERE p.drug_schedule IS NOT NULL AND p.drug_schedule <> '' "
      "AND s.bill_status <> 'cancelled' AND {} {}{}"
      "ORDER BY s.bill_date DESC, si.product_name_snapshot, si.id{}",
      period.on_local_days("s.bill_date"), sales_range, sales_after, limit);
  return out;
}

}  // namespace

bool for_each_schedule_movement(db::Connection& conn, const ReportPeriod& p,
                                const SchedulePage& page,
                                const std::function<void(const ScheduleMovementRow&)>& fn) {
  const PeriodSql period(p);
  db::Params params;
  const ScheduleSql sql = schedule_sql(period, page, params);
  // Both kinds come in the register's order, so one pass merges them.
  db::Statement purchases(conn, sql.purchases);
  db::Statement sales(conn, sql.sales);
  purchases.bind_all(params);
  sales.bind_all(params);
  auto row_of = [](const db::RowView& r, std::string_view type) {
    return ScheduleMovementRow{r.text(0), type,      r.text(1),  r.text(2),  r.text(3), r.text(4),
                               r.text(5), r.text(6), r.int64(7), r.int64(8), r.text(9)};
  };
  bool more_purchases = purchases.step();
  bool more_sales = sales.step();
  std::int64_t left = page.limit.value_or(-1);
  while ((more_purchases || more_sales) && left != 0) {
    // On equal date texts the purchase goes first.
    const bool take_purchase =
        more_purchases && (!more_sales || purchases.view().text(0) >= sales.view().text(0));
    if (take_purchase) {
      fn(row_of(purchases.view(), "purchase"));
      more_purchases = purchases.step();
    } else {
      fn(row_of(sales.view(), "sale"));
      more_sales = sales.step();
    }
    if (left > 0) --left;
  }
  return more_purchases || more_sales;
}

ScheduleCounts count_schedule_movements(db::Connection& conn, const ReportPeriod& p) {
  const PeriodSql period(p);
  // NOCASE folds ASCII letters only, and compares the whole text as stored.
  const std::string counts =
      "SUM(p.drug_schedule = 'H' COLLATE NOCASE), SUM(p.drug_schedule = 'H1' COLLATE NOCASE), "
      "SUM(p.drug_schedule = 'X' COLLATE NOCASE), COUNT(*)";
  ScheduleCounts out;
  auto add = [&](const std::string& sql, std::int64_t& rows) {
    auto r = conn.fetch_one(sql, period.params());
    out.h += r[0].is_null() ? 0 : r[0].as_int();
    out.h1 += r[1].is_null() ? 0 : r[1].as_int();
    out.x += r[2].is_null() ? 0 : r[2].as_int();
    rows = r[3].as_int();
  };
  add(fmt::format("SELECT {} FROM purchases pu "
                  "CROSS JOIN purchase_items b ON b.purchase_id = pu.id "
                  "JOIN products p ON p.id = b.product_id "
                  "WHERE p.drug_schedule IS NOT NULL AND p.drug_schedule <> '' AND {}",
                  counts, period.on("pu.invoice_date")),
      out.purchases);
  add(fmt::format("SELECT {} FROM sales s "
                  "CROSS JOIN sale_items si ON si.sale_id = s.id "
                  "JOIN products p ON p.id = si.product_id "
                  "WHERE p.drug_schedule IS NOT NULL AND p.drug_schedule <> '' "
                  "AND s.bill_status <> 'cancelled' AND {}",
                  counts, period.on_local_days("s.bill_date")),
      out.sales);
  return out;
}

}  // namespace kalvix::store
