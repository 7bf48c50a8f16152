// Products, batches, patients and bills for the pharmacy sales tests. Products are made through
// the catalogue command; batches are written straight into a purchase so a test can set their
// expiry, prices and receipt order; bills go through save_sale as the point of sale sends them.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/ids.h"
#include "test_app.h"

namespace kalvix::testing {

// The pharmacy commands take a payment mode by its id, unlike settle_invoice_payment, which takes
// a name such as Cash. clinic_stream.cpp holds the same three values, so a change here belongs
// there too.
inline constexpr const char* kCash = "019f05ad-c2f4-7c3b-b37e-005655c479e2";
inline constexpr const char* kCard = "019f05ad-c2f5-72a7-9299-8df564e98853";
inline constexpr const char* kUpi = "019f05ad-c2f5-7263-9148-2296f3ce2c91";

// Holds a reference to the application, so the TestApp must outlive it. The only state of its own
// is the id of the shared purchase, made when a batch first needs it.
class PharmacyData {
 public:
  explicit PharmacyData(TestApp& app) : app_(app) {}

  // Borrows a pooled connection for this one statement, so two calls in a row are two separate
  // pieces of work. pool() throws if the application was built without opening its database.
  std::int64_t exec(const std::string& sql, const db::Params& params = {}) {
    return app_.pool().with([&](db::Connection& c) { return c.execute(sql, params); });
  }
  db::Value scalar(const std::string& sql, const db::Params& params = {}) {
    return app_.pool().with([&](db::Connection& c) { return c.scalar(sql, params); });
  }

  // Fields in extra are laid over the defaults, so {"unitsPerPack", 10} replaces the 1 and an
  // unknown key is simply added. A refusal by the command throws out of invoke, so an id is
  // returned only for a saved product.
  std::string product(const std::string& name, double gst = 12, Json extra = Json::object()) {
    Json p = {{"name", name},
              {"gstPercent", gst},
              {"unitsPerPack", 1},
              {"minimumStock", 0},
              {"isNarcotic", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
    return app_.invoke("save_product_catalog", p)["id"];
  }

  struct Purchase {
    std::optional<std::string> supplier_id;
    std::string invoice_date = "2026-03-10";
    std::string invoice_number = "INV-1";
    double total = 0;
    bool opening_stock = false;
    bool is_void = false;
    std::string created_at;  // empty: now
  };
  // The GRN number is built from the fresh row id, so purchases do not clash even when they share
  // the default invoice number. An empty created_at is bound as NULL, and COALESCE then takes the
  // database's current time in UTC.
  std::string purchase(const Purchase& p) {
    std::string id = support::new_id();
    exec(
        "INSERT INTO purchases (id, grn_number, supplier_id, invoice_number, invoice_date, "
        "total_amount, is_opening_stock, is_void, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, COALESCE(?9, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))",
        {id, "GRN-" + id, p.supplier_id, p.invoice_number, p.invoice_date, p.total, p.opening_stock,
         p.is_void, p.created_at.empty() ? db::Value() : db::Value(p.created_at)});
    return id;
  }
  std::string default_purchase() {
    // Made on the first call and reused afterwards: batches without a purchase_id become lines of
    // one and the same receipt.
    if (default_purchase_.empty()) default_purchase_ = purchase({});
    return default_purchase_;
  }

  struct Batch {
    std::string product_id;
    std::string batch_number = "B1";
    std::string expiry = "2027-06-30";
    std::int64_t stock = 10;
    double cost = 30;  // per unit
    double mrp = 60;
    std::optional<double> sale_price = 50.0;
    std::string purchase_id;  // empty: a shared purchase
    std::int64_t free_quantity = 0;
    std::string created_at;  // empty: now
    bool archived = false;
    std::optional<std::string> storage_location_id;
  };
  // Quantity and current_quantity are both bound to ?6, so a batch starts with nothing sold. Free
  // units are recorded under ?7 but not added to the stock: stock 10 with 2 free gives 10 on hand.
  // The line number is the count of rows in the whole table plus one, so it rises across purchases
  // as well as within one.
  std::string batch(const Batch& b) {
    std::string id = support::new_id();
    std::string purchase_id = b.purchase_id.empty() ? default_purchase() : b.purchase_id;
    exec(
        "INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, "
        "expiry_date, quantity, free_quantity, current_quantity, purchase_price, mrp, "
        "sale_price, created_at, archived_at, storage_location_id) VALUES (?1, ?2, "
        "(SELECT COUNT(*) + 1 FROM purchase_items), ?3, ?4, ?5, ?6, ?7, ?6, ?8, ?9, ?10, "
        "COALESCE(?11, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), ?12, ?13)",
        {id, purchase_id, b.product_id, b.batch_number, b.expiry, b.stock, b.free_quantity, b.cost,
         b.mrp, b.sale_price, b.created_at.empty() ? db::Value() : db::Value(b.created_at),
         b.archived ? db::Value("2026-01-01T00:00:00.000Z") : db::Value(), b.storage_location_id});
    return id;
  }

  std::int64_t stock(const std::string& batch_id) {
    return scalar("SELECT current_quantity FROM purchase_items WHERE id = ?1", {batch_id}).as_int();
  }

  // The one name fills both name columns through ?3. An empty MRN is stored as NULL rather than as
  // an empty string, so patients without one do not share a value.
  std::string patient(const std::string& name, const std::string& mrn = "") {
    std::string id = support::new_id();
    exec(
        "INSERT INTO patients (id, mrn, name, legal_name, phone) VALUES (?1, ?2, ?3, ?3, "
        "'9876543210')",
        {id, mrn.empty() ? db::Value() : db::Value(mrn), name});
    return id;
  }

  // One bill line: quantity at unit price with GST, totals as the point of sale computes them.
  static Json line(const std::string& batch_id, std::int64_t qty, double unit_price,
                   double gst = 12) {
    // Nothing is rounded here: 2 units at 50 with 12 percent GST give a tax of 12 and a line total
    // of 112. Prices that do not come out to whole paise keep their long fractions.
    const double tax = static_cast<double>(qty) * unit_price * gst / 100;
    return {{"batchId", batch_id},     {"quantity", qty},
            {"unitPrice", unit_price}, {"gstPercent", gst},
            {"taxAmount", tax},        {"lineTotal", static_cast<double>(qty) * unit_price + tax}};
  }
  static Json payment(double amount, const std::string& mode = kCash, Json reference = nullptr) {
    return {{"paymentModeId", mode},       {"amount", amount},
            {"payerName", nullptr},        {"referenceNumber", reference},
            {"settlementStatus", nullptr}, {"depositId", nullptr}};
  }
  // save_sale arguments: gross and tax summed from the lines, net = gross + tax − discount.
  static Json sale_args(const std::vector<Json>& lines, const std::vector<Json>& payments,
                        double discount = 0, Json extra = Json::object()) {
    // Gross is before GST. Two lines of 2 × 50 at 12 percent with a discount of 24 give gross 200,
    // tax 24 and net 200.
    double gross = 0, tax = 0;
    for (const auto& l : lines) {
      gross += l["quantity"].get<double>() * l["unitPrice"].get<double>();
      tax += l["taxAmount"].get<double>();
    }
    Json args = {{"patientId", nullptr},      {"mrnOverride", nullptr},
                 {"doctorId", nullptr},       {"doctorName", nullptr},
                 {"grossAmount", gross},      {"discountAmount", discount},
                 {"taxAmount", tax},          {"netAmount", gross + tax - discount},
                 {"items", Json(lines)},      {"payments", Json(payments)},
                 {"organizationId", nullptr}, {"facilityId", nullptr},
                 {"createdBy", "pharmacy"}};
    // Laid over last, and the totals are not worked out again: a test can send a netAmount that
    // disagrees with its lines.
    for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    return args;
  }
  // Throws when the sale is refused. A test that expects a refusal hands the result of sale_args
  // to TestApp::invoke_error instead.
  Json sell(const std::vector<Json>& lines, const std::vector<Json>& payments, double discount = 0,
            Json extra = Json::object()) {
    return app_.invoke("save_sale", sale_args(lines, payments, discount, extra));
  }

  Json detail(const std::string& sale_id) {
    return app_.invoke("get_sale_detail", {{"saleId", sale_id}});
  }
  Json return_args(const std::string& sale_id, const std::vector<Json>& items) {
    return {{"saleId", sale_id},     {"items", Json(items)},       {"remarks", nullptr},
            {"refundModeId", kCash}, {"refundReference", nullptr}, {"organizationId", nullptr},
            {"facilityId", nullptr}, {"createdBy", nullptr}};
  }
  static Json return_line(const std::string& sale_item_id, std::int64_t qty, double unit_price,
                          double gst = 12) {
    return {{"saleItemId", sale_item_id},
            {"quantity", qty},
            {"unitPrice", unit_price},
            {"gstPercent", gst}};
  }

 private:
  TestApp& app_;
  std::string default_purchase_;
};

// The installation's clock set to India (UTC+5:30) for the life of the object, the zone given
// back after: the calendar day of a bill turns at 18:30 UTC.
class IndiaTime {
 public:
  IndiaTime() {
    // Copied into a string before setenv, since the pointer getenv gives may not survive the
    // change.
    if (const char* tz = std::getenv("TZ")) before_ = tz;
    setenv("TZ", "Asia/Kolkata", 1);
    // The C library reads TZ again here, so later local-time calls use the new zone.
    tzset();
  }
  ~IndiaTime() {
    // A TZ that was not set has to be removed, not set to an empty string: the two can mean
    // different zones to the C library.
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would put the old zone back a second time, perhaps while another guard is in force.
  IndiaTime(const IndiaTime&) = delete;
  IndiaTime& operator=(const IndiaTime&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace kalvix::testing
