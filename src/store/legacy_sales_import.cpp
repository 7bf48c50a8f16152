#include "store/legacy_sales_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "records/product.h"
#include "store/batches.h"
#include "store/legacy_history.h"
#include "store/products.h"
#include "store/purchases.h"
#include "store/sales.h"
#include "support/counts.h"
#include "support/ids.h"
#include "support/phone_numbers.h"
#include "support/text_limits.h"
#include "support/unicode.h"

namespace kalvix::store {

using support::Money;
using support::trimmed_or_null;

namespace {

constexpr const char* kImportedBy = "Legacy sales import";
constexpr const char* kDefaultExpiry = "2099-12-31";

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A line the import writes: a named product with an amount of zero or more (blank and total
// rows of the file are left out without a word).
bool counted_line(const LegacySaleItem& item) {
  return !support::trim_unicode_white_space(item.product_name).empty() && item.amount >= 0;
}

// A sent amount to the paisa, within what money reckons (checked before).
Money paise(double amount) { return Money::from_rupees(amount).to_paisa(); }

// The GST of a line to the paisa, taken as at least 0 and at most the line's amount: beyond what
// money reckons it is the whole amount, or nothing.
Money line_gst(double gst, Money amount) {
  if (!support::money_in_range(gst)) return gst > 0 ? amount : Money();
  return std::clamp(paise(gst), Money(), amount);
}

// A cell stored as written (a name, a bill or batch number, a code) that is longer than a name
// or holds a control character, as the forms that take such texts refuse it.
std::optional<std::string> cell_problem(const char* what, const std::optional<std::string>& cell) {
  if (auto text = trimmed_or_null(cell)) {
    return support::typed_text_problem(what, *text, support::TextKind::name);
  }
  return std::nullopt;
}

// Why an invoice cannot be stored as the file wrote it, or nothing: a text the forms would refuse
// (a name or a number past a name's length, or holding a control character), a phone whose
// digits a spreadsheet changed, a line whose quantity is not a whole number of units. Checked
// for every line before anything of the invoice is written.
std::optional<std::string> invoice_problem(const LegacySaleInvoice& inv) {
  const std::pair<const char*, std::optional<std::string>> cells[] = {
      {"patient name", inv.patient_name},
      {"doctor name", inv.doctor_name},
      {"invoice number", inv.invoice_number},
      {"phone", inv.phone},
      {"MRN", inv.mrn},
      {"payment method", inv.payment_method}};
  for (const auto& [what, value] : cells) {
    if (auto problem = cell_problem(what, value)) return problem;
  }
  if (auto phone = trimmed_or_null(inv.phone)) {
    if (auto problem = support::imported_phone_problem(*phone)) {
      // A clause of "Invoice X: ...": it starts in lower case.
      problem->front() = 'p';
      return problem;
    }
  }
  for (const LegacySaleItem& item : inv.items) {
    if (auto problem = cell_problem("product name", item.product_name)) return problem;
    if (!counted_line(item)) continue;
    for (const auto& [what, value] :
         {std::pair{"batch number", &item.batch_number},
          std::pair{"expiry date", &item.expiry_date}, std::pair{"HSN code", &item.hsn_code}}) {
      if (auto problem = cell_problem(what, *value)) return problem;
    }
  }
  Money lines_total;
  for (std::size_t n = 0; n < inv.items.size(); ++n) {
    const LegacySaleItem& item = inv.items[n];
    if (!counted_line(item)) continue;
    if (!support::money_in_range(item.amount)) {
      return fmt::format("line {} has an amount of {} or more", n + 1, support::money_limit_text());
    }
    const Money amount = paise(item.amount);
    if (amount >= support::kMoneyLimit - lines_total) {
      return fmt::format("its lines add up to {} or more", support::money_limit_text());
    }
    lines_total += amount;
    if (!item.quantity) {
      if (item.quantity_written.empty()) return fmt::format("line {} has no quantity", n + 1);
      return fmt::format(
          "line {} has the quantity {}, which is not a whole number of units above 0", n + 1,
          support::clip_for_message(item.quantity_written));
    }
    if (*item.quantity > support::kMostUnits) {
      return fmt::format("line {} has the quantity {}, more than {} units", n + 1, *item.quantity,
                         support::kMostUnits);
    }
  }
  return std::nullopt;
}

// The invoice date's refusal: no date, or one that no common way of writing dates gives.
std::string date_problem(const std::string& written) {
  const std::string date = support::trim_unicode_white_space(written);
  if (date.empty()) return "no invoice date";
  return fmt::format("the invoice date \"{}\" cannot be read as a date",
                     support::clip_for_message(date));
}

// The import's one placeholder receipt, inserted before its first historical batch.
class Placeholder {
 public:
  explicit Placeholder(db::Connection& conn) : conn_(conn), id_(support::new_id()) {}

  const std::string& id_for(const std::string& bill_date) {
    if (!inserted_) {
      // Placeholder ids of two imports a minute apart can share their first eight characters;
      // the receipt number then takes a suffix instead of failing the import.
      const std::string base = "HIST-SALES-" + id_.substr(0, 8);
      std::string grn = base;
      for (int n = 2; grn_number_taken(conn_, grn); ++n) grn = fmt::format("{}-{}", base, n);
      NewPurchase placeholder;
      placeholder.id = id_;
      placeholder.grn_number = grn;
      placeholder.invoice_number = "Legacy sales history";
      placeholder.invoice_date = bill_date;
      placeholder.received_date = bill_date;
      placeholder.notes = "Created automatically for returnable legacy sale lines";
      insert_purchase(conn_, placeholder);
      inserted_ = true;
    }
    return id_;
  }

 private:
  db::Connection& conn_;
  std::string id_;
  bool inserted_ = false;
};

}  // namespace

LegacySalesResult apply_legacy_sales_import(db::Connection& conn, const LegacySalesInput& input,
                                            int current_year) {
  LegacySalesResult r;
  Placeholder placeholder(conn);

  for (const LegacySaleInvoice& inv : input.invoices) {
    const std::string number = trimmed_or_null(inv.invoice_number).value_or("");
    if (number.empty() || inv.items.empty()) {
      ++r.skipped_invoices;
      continue;
    }
    // Already on record (an earlier import, a counter bill, or earlier in this file).
    if (bill_number_taken(conn, number)) {
      ++r.skipped_invoices;
      continue;
    }
    // A number of a whole spreadsheet cell must not make a message of megabytes.
    const std::string shown = support::clip_for_message(number);
    const auto refuse = [&](const std::string& reason) {
      ++r.skipped_invoices;
      r.errors.push_back(fmt::format("Invoice {}: {}.", shown, reason));
    };
    if (!(inv.total_amount >= 0) || !support::money_in_range(inv.total_amount)) {
      refuse("invalid total");
      continue;
    }
    // Stored as YYYY-MM-DD whatever way the file wrote it, or the list of sales could never
    // find the bill: "16/03/2024" kept as written matches no date range.
    const std::optional<std::string> bill_date =
        support::read_bill_date(inv.invoice_date, input.day_order, current_year);
    if (!bill_date) {
      refuse(date_problem(inv.invoice_date));
      continue;
    }
    if (auto problem = invoice_problem(inv)) {
      refuse(*problem);
      continue;
    }

    const std::string bill_id = support::new_id();
    std::vector<NewSaleItem> lines;
    Money gross, tax;
    for (const LegacySaleItem& item : inv.items) {
      if (!counted_line(item)) continue;
      const std::string name = support::trim_unicode_white_space(item.product_name);

      std::string product_id;
      if (auto found = find_active_product_named_nocase(conn, name)) {
        product_id = *found;
      } else {
        records::Product p;
        p.id = support::new_id();
        p.name = name;
        p.hsn_code = trimmed_or_null(item.hsn_code);
        insert_product(conn, p);
        product_id = p.id;
        ++r.products_created;
      }

      const std::string batch_number =
          trimmed_or_null(item.batch_number).value_or("HIST-" + upper_ascii(bill_id.substr(0, 8)));
      const std::string expiry = trimmed_or_null(item.expiry_date).value_or(kDefaultExpiry);
      std::string batch_id;
      if (auto found = find_batch_exact(conn, product_id, batch_number, expiry)) {
        batch_id = *found;
      } else {
        batch_id = support::new_id();
        // At zero stock, price and total: it gains units only if a customer returns some.
        NewBatch historical;
        historical.id = batch_id;
        historical.purchase_id = placeholder.id_for(*bill_date);
        historical.line_number = r.historical_batches_created + 1;
        historical.product_id = product_id;
        historical.batch_number = batch_number;
        historical.expiry_date = expiry;
        historical.sale_price = 0.0;
        insert_batch(conn, historical);
        ++r.historical_batches_created;
      }

      // The GST is part of the amount: never more than it, never below nothing.
      const Money amount = paise(item.amount);
      const Money gst = line_gst(item.gst_amount, amount);
      const Money taxable = amount - gst;
      const std::int64_t quantity = *item.quantity;
      NewSaleItem line;
      line.id = support::new_id();
      line.sale_id = bill_id;
      line.purchase_item_id = batch_id;
      line.product_id = product_id;
      line.product_name = name;
      line.batch_number = batch_number;
      line.expiry_date = expiry;
      line.quantity = quantity;
      line.unit_price = taxable.rupees() / static_cast<double>(quantity);
      line.gst_percent = taxable == Money() ? 0
                                            : static_cast<double>(gst.micros()) /
                                                  static_cast<double>(taxable.micros()) * 100;
      line.tax_amount = gst;
      // Unit price × quantity is the taxable amount; with the GST it is the line's amount.
      line.line_total = taxable + gst;
      lines.push_back(std::move(line));
      gross += taxable;
      tax += gst;
    }
    if (lines.empty()) {
      refuse("no valid item rows");
      continue;
    }

    NewSale sale;
    sale.id = bill_id;
    sale.bill_number = number;
    sale.patient_name = trimmed_or_null(inv.patient_name);
    sale.mrn = trimmed_or_null(inv.mrn);
    sale.phone = trimmed_or_null(inv.phone);
    sale.doctor_name = trimmed_or_null(inv.doctor_name);
    sale.bill_date = *bill_date;
    sale.gross_amount = gross;
    sale.tax_amount = tax;
    const Money total = paise(inv.total_amount);
    const Money net = total > Money() ? total : gross + tax;
    sale.net_amount = net;
    sale.amount_paid = net;
    sale.payment_status = "paid";
    sale.created_by = kImportedBy;
    sale.legacy_import = true;
    insert_sale(conn, sale);
    for (const auto& line : lines) {
      insert_sale_item(conn, line);
      ++r.imported_items;
    }
    // The money was taken on the bill's own day, not today: the day's collections (the drawer)
    // must not count it. The file gives no hour, so the payment stands at the start of that day
    // on this computer's clock, written as an instant like every other payment.
    if (auto method = trimmed_or_null(inv.payment_method)) {
      const std::string paid_at =
          conn.scalar("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', ?1, 'utc')", {*bill_date}).as_text();
      insert_sale_payment(
          conn, {support::new_id(), bill_id, *method, net, std::nullopt, std::nullopt, paid_at});
    }
    ++r.imported_invoices;
  }
  return r;
}

}  // namespace kalvix::store
