// Pharmacy bills (`sales`), their lines (`sale_items`), payments (`sale_payments`) and customer
// returns (`sale_returns`, `sale_return_items`). Each function works on the caller's connection
// so a bill, a return or a void composes them inside one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/sale.h"
#include "support/money.h"

namespace kalvix::store {

// ---- Writing a bill ----

struct NewSale {
  std::string id;
  std::string bill_number;
  std::optional<std::string> patient_id;
  std::optional<std::string> patient_name;
  std::optional<std::string> mrn;
  std::optional<std::string> phone;
  std::optional<std::string> doctor_id;
  std::optional<std::string> doctor_name;
  support::Money gross_amount;
  support::Money discount_amount;
  support::Money round_off_amount;  // the part of the discount that is the cash rounding
  support::Money tax_amount;
  support::Money net_amount;
  support::Money amount_paid;
  std::string payment_status;
  std::optional<std::string> created_by;
  std::optional<std::string> bill_date;  // none: the insertion instant
  bool legacy_import = false;
};
void insert_sale(db::Connection& conn, const NewSale& sale);
// The calendar day, on the installation's clock, that the bill was placed on ("YYYY-MM-DD").
std::string sale_local_day(db::Connection& conn, const std::string& sale_id);

struct NewSaleItem {
  std::string id;
  std::string sale_id;
  std::string purchase_item_id;
  std::string product_id;
  std::string product_name;
  std::string batch_number;
  std::string expiry_date;
  std::int64_t quantity = 0;
  double unit_price = 0;  // a rate, not rounded
  double gst_percent = 0;
  support::Money tax_amount;
  support::Money line_total;
};
void insert_sale_item(db::Connection& conn, const NewSaleItem& item);

struct NewSalePayment {
  std::string id;
  std::string sale_id;
  std::string payment_mode;
  support::Money amount;
  std::optional<std::string> payer_name;
  std::optional<std::string> reference_number;
  // When the money was taken; none: the insertion instant. A bill brought in from the previous
  // system was paid on its own date, not on the day of the import.
  std::optional<std::string> created_at;
};
void insert_sale_payment(db::Connection& conn, const NewSalePayment& payment);

// Whether a bill already carries that number (any bill: counter, imported or voided).
bool bill_number_taken(db::Connection& conn, const std::string& bill_number);

// The name, MRN and phone of the patient (registered or walk-in) with that id, when one exists.
struct PatientSnapshot {
  std::string name;
  std::optional<std::string> mrn;
  std::optional<std::string> phone;
};
std::optional<PatientSnapshot> find_patient_snapshot(db::Connection& conn, const std::string& id);

// ---- Reading bills ----

struct SaleListFilter {
  std::optional<std::string> start_date;  // calendar days on the local clock, inclusive
  std::optional<std::string> end_date;
  std::optional<std::string> bill_status;   // exact
  std::optional<std::string> like_pattern;  // "%text%" over number, patient, MRN and doctor
  // A page of the list: at most `limit` bills, continuing after the bill whose date and number
  // are `after` (the last of the previous page). Pages walk the date index day by day, so the
  // first bills of a long range come without reading the rest.
  std::optional<std::int64_t> limit;
  std::optional<std::pair<std::string, std::string>> after;  // bill date, bill number
};
// Hands each bill to fn, newest first (bill date, then bill number, both descending); no cap
// unless a page is asked for: the date range is the bound. The view is valid only during the
// call.
void for_each_sale(db::Connection& conn, const SaleListFilter& filter,
                   const std::function<void(const records::SaleSummaryView&)>& fn);
// The figures over the bills the filter lists (its page, if any, aside), added in whole
// millionths: how many bills the list holds; how many stand and their net amounts, leaving voided
// (cancelled) bills out as the Financials report's sales do; the units returned and the refunds
// over every listed bill, voided ones too, since that money was handed back (Financials counts it
// as well).
struct SaleTotals {
  std::int64_t listed = 0;
  std::int64_t bill_count = 0;
  support::Money net;
  std::int64_t returned_quantity = 0;
  support::Money refund;
};
SaleTotals sale_totals(db::Connection& conn, const SaleListFilter& f);
// Hands the bill with that id to fn; false when there is none.
bool visit_sale_summary(db::Connection& conn, const std::string& sale_id,
                        const std::function<void(const records::SaleSummaryView&)>& fn);
// Lines by id, each with its product's current type and composition and its returned units.
std::vector<records::SaleItemDetail> list_sale_item_details(db::Connection& conn,
                                                            const std::string& sale_id);
// Every payment row, voided ones too, oldest first (rows of one instant in the order written).
std::vector<records::SalePaymentDetail> list_sale_payment_details(db::Connection& conn,
                                                                  const std::string& sale_id);

// ---- Returns and voids ----

// The figures a return or a void decides on, read inside its transaction.
struct SaleMoney {
  std::string bill_status;
  support::Money net_amount;
  support::Money amount_paid;
  support::Money lines_total;     // Σ line totals as stored
  support::Money refunded_total;  // Σ refund amounts (money handed back) of its returns
  support::Money returned_total;  // Σ values of the goods its returns took back
  bool legacy_import = false;
};
std::optional<SaleMoney> find_sale_money(db::Connection& conn, const std::string& sale_id);

// One bill line with the units already returned (every return row written so far, those of the
// caller's own unfinished return included).
struct SaleLine {
  std::string id;
  std::string purchase_item_id;
  std::int64_t quantity = 0;
  std::int64_t returned = 0;
  double line_total = 0;
  double gst_percent = 0;
  double unit_price = 0;
};
std::optional<SaleLine> find_sale_line(db::Connection& conn, const std::string& sale_id,
                                       const std::string& sale_item_id);
// Every line of the bill in the order written.
std::vector<SaleLine> list_sale_lines(db::Connection& conn, const std::string& sale_id);

void set_sale_payment_state(db::Connection& conn, const std::string& sale_id,
                            support::Money amount_paid, const std::string& payment_status);
void void_sale_payments(db::Connection& conn, const std::string& sale_id);
void cancel_sale(db::Connection& conn, const std::string& sale_id, const std::string& reason,
                 const std::string& voided_at);

struct NewSaleReturn {
  std::string id;
  std::string return_number;
  std::string sale_id;
  std::optional<std::string> remarks;
  std::optional<std::string> refund_mode;
  std::optional<std::string> refund_reference;
  std::optional<std::string> created_by;
};
// Inserted with refund 0; set_sale_return_refund writes the total once the lines are in.
void insert_sale_return(db::Connection& conn, const NewSaleReturn& ret);
struct NewSaleReturnItem {
  std::string id;
  std::string sale_return_id;
  std::string sale_item_id;
  std::int64_t quantity = 0;
  double unit_price = 0;
  double gst_percent = 0;
  support::Money line_total;
};
void insert_sale_return_item(db::Connection& conn, const NewSaleReturnItem& item);
void set_sale_return_refund(db::Connection& conn, const std::string& return_id,
                            support::Money refund);

// A bill found by its number, with every line and its returned units (for a return started
// from a bill number).
struct ReturnableLine {
  std::string sale_item_id;
  std::string product_name;
  std::string batch_number;
  std::string expiry;
  std::int64_t qty_sold = 0;
  std::int64_t qty_returned = 0;
  double unit_price = 0;
  double gst_percent = 0;
};
struct SaleForReturn {
  std::string sale_id;
  std::string bill_number;
  std::string bill_date;
  std::optional<std::string> patient_name;
  double net_amount = 0;
  std::vector<ReturnableLine> items;
};
// Fails with db::kNoRowsText when no bill has that number.
SaleForReturn get_sale_for_return(db::Connection& conn, const std::string& bill_number);

}  // namespace kalvix::store
