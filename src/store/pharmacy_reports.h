// The pharmacy's read-only reports over the procurement and sales tables: stock value and the
// expiry watch, the purchases of a period, the day-by-day financials, and the narcotics and
// schedule-drug registers. Every figure is aggregated in SQL; money sums are made in whole
// millionths so they are exact.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "support/money.h"

namespace kalvix::store {

// A report period: each bound is a calendar day, both ends inclusive; a missing bound leaves
// that side open. A date typed as a day is compared as it stands; an instant (a bill, a
// return, a payment) is placed on the installation's own calendar day.
struct ReportPeriod {
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
};

// ---- Inventory ----

struct StockValueRow {
  std::string_view product_name;
  std::int64_t total_qty = 0;
  support::Money stock_value;
};
// One row per active product (products without stock too), highest value first; each handed to
// fn (texts valid during the call).
void for_each_stock_value(db::Connection& conn,
                          const std::function<void(const StockValueRow&)>& fn);

struct ExpiryWatchRow {
  std::string_view product_name;
  std::string_view batch_number;
  std::string_view expiry_date;
  std::int64_t qty = 0;
  bool critical = false;       // 30 days or fewer to expiry, expired included
  std::string_view day;        // date() of the expiry: the watch's order
  std::int64_t batch_key = 0;  // the batch's row: the last key of the order
};
// Where a page of the expiry watch ends: the last row's expiry day, product name and batch row.
struct ExpiryCursor {
  std::string day;
  std::string product_name;
  std::int64_t batch_key = 0;
};
// Which part of the watch to read: all of it, or `limit` rows after `after`.
struct ExpiryPage {
  std::optional<std::int64_t> limit;
  std::optional<ExpiryCursor> after;
};
// Batches of active products holding stock and expiring within 180 days of the clinic's day,
// soonest first (then by product name and batch row); each handed to fn (texts valid during the
// call). Answers whether rows are left after the page.
bool for_each_expiry_watch(db::Connection& conn, const ExpiryPage& page,
                           const std::function<void(const ExpiryWatchRow&)>& fn);

// The watch's rows counted by tier, over all of it.
struct ExpiryCounts {
  std::int64_t critical = 0, warning = 0;
};
ExpiryCounts count_expiry_watch(db::Connection& conn);

// ---- Purchases ----

struct PurchaseReportRow {
  std::string_view invoice_date;
  std::string_view supplier_name;
  std::string_view invoice_number;
  std::string_view grn_number;
  support::Money total_amount;
  support::Money paid;  // payments and supplier credits applied
};
// Purchases that are neither opening stock nor void, by supplier invoice date, newest first;
// each handed to fn (texts valid during the call).
void for_each_report_purchase(db::Connection& conn, const ReportPeriod& period,
                              const std::function<void(const PurchaseReportRow&)>& fn);

struct SupplierSpendRow {
  std::string supplier_name;
  support::Money total_spend;
  std::int64_t invoice_count = 0;
};
// The same purchases grouped by supplier name, highest spend first.
std::vector<SupplierSpendRow> list_supplier_spend(db::Connection& conn, const ReportPeriod& period);

// ---- Financials ----
// Days are the installation's own calendar days (the computer's time zone): a bill, a return or
// a payment stored as a UTC instant counts on the local day it was made.

struct DayFigure {
  std::string day;
  support::Money amount;
};
// Net amount of the bills of each day (cancelled bills left out).
std::vector<DayFigure> sales_by_day(db::Connection& conn, const ReportPeriod& period);
// Margin of the lines sold each day: quantity × (unit price − batch cost).
std::vector<DayFigure> sale_margin_by_day(db::Connection& conn, const ReportPeriod& period);
// Margin of the units returned each day on bills that are not cancelled.
std::vector<DayFigure> return_margin_by_day(db::Connection& conn, const ReportPeriod& period);
// Refunds of the returns of each day, whatever became of their bill.
std::vector<DayFigure> refunds_by_day(db::Connection& conn, const ReportPeriod& period);

struct ModeCollection {
  std::string payment_mode;
  support::Money amount;
};
// Payments that are not void, written on the period's days, by mode; largest first.
std::vector<ModeCollection> collections_by_mode(db::Connection& conn, const ReportPeriod& period);

// ---- Controlled drugs ----

struct NarcoticsRow {
  std::string_view product_name;
  std::string_view batch_number;
  std::string_view invoice_date;
  std::int64_t inward_qty = 0;
  std::int64_t purchase_returned_qty = 0;
  std::int64_t sold_qty = 0;
  std::int64_t customer_returned_qty = 0;
  std::int64_t closing_qty = 0;
  std::string_view supplier_name;
};
// Every batch of a narcotic product (flagged, or schedule X) received in the period, with its
// movements of the period; newest receipt first; each handed to fn (texts valid during the call).
void for_each_narcotics_movement(db::Connection& conn, const ReportPeriod& period,
                                 const std::function<void(const NarcoticsRow&)>& fn);

struct ScheduleMovementRow {
  std::string_view date;
  std::string_view movement_type;  // purchase or sale
  std::string_view party_name;
  std::string_view reference;
  std::string_view product_name;
  std::string_view drug_schedule;
  std::string_view batch_number;
  std::string_view expiry_date;
  std::int64_t quantity = 0;
  std::int64_t current_stock = 0;
  std::string_view id;  // the batch (purchase) or the sale line (sale): the last key of the order
};
// Where a page of the movement register ends: the last row's date text, kind, product name and
// id. The next page starts after it.
struct ScheduleCursor {
  std::string date;
  bool sale = false;
  std::string product_name;
  std::string id;
};
// Which part of the register to read: all of it, or `limit` rows after `after` (from the first
// row when absent).
struct SchedulePage {
  std::optional<std::int64_t> limit;
  std::optional<ScheduleCursor> after;
};
// The movement register of scheduled products in the period: batches received (by the supplier
// invoice's date) and lines sold on bills that are not cancelled, merged newest first by the
// stored date text; rows of equal date text keep purchases before sales, each kind by product
// name, then by its id. Each row is handed to fn (texts valid during the call). Answers whether
// rows are left after the page.
bool for_each_schedule_movement(db::Connection& conn, const ReportPeriod& period,
                                const SchedulePage& page,
                                const std::function<void(const ScheduleMovementRow&)>& fn);

// The register's rows counted by schedule ("H", "H1" and "X", each whole and ASCII letters in
// either case) and by kind (purchases and sales), over the whole period.
struct ScheduleCounts {
  std::int64_t h = 0, h1 = 0, x = 0;
  std::int64_t purchases = 0, sales = 0;
};
ScheduleCounts count_schedule_movements(db::Connection& conn, const ReportPeriod& period);

}  // namespace kalvix::store
