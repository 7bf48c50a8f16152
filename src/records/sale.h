// Pharmacy bills as the sales screens, the bill view and the dashboard read them: one bill's
// summary with its return figures, its lines and its payments. Sales lists run to thousands of
// bills, so these records are written straight to JSON text (support/json_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_text.h"

namespace kalvix::records {

// One listed bill as read in place from the database (texts valid while the row is current).
struct SaleSummaryView {
  std::string_view sale_id;
  std::string_view bill_number;
  std::string_view bill_date;
  std::optional<std::string_view> patient_name;
  std::optional<std::string_view> mrn;
  std::optional<std::string_view> doctor_name;
  std::string_view bill_status;     // completed or cancelled
  std::string_view payment_status;  // pending, partial, paid or refunded
  double gross_amount = 0;
  double discount_amount = 0;
  double round_off_amount = 0;  // the part of the discount that is the cash rounding
  double tax_amount = 0;
  double net_amount = 0;
  double amount_paid = 0;
  std::int64_t item_count = 0;
  std::int64_t sold_quantity = 0;
  std::int64_t returned_quantity = 0;
  std::int64_t return_count = 0;
  double refund_amount = 0;    // money handed back by its returns
  double returned_amount = 0;  // value of the goods its returns took back
};

struct SaleItemDetail {
  std::string sale_item_id;
  std::string product_name;
  std::optional<std::string> item_type;
  std::optional<std::string> composition;
  std::string batch_number;
  std::string expiry_date;
  std::int64_t quantity = 0;
  double unit_price = 0;
  double gst_percent = 0;
  double tax_amount = 0;
  double line_total = 0;
  std::int64_t qty_returned = 0;
};

struct SalePaymentDetail {
  std::string payment_id;
  std::string payment_mode;
  double amount = 0;
  std::optional<std::string> reference_number;
  std::optional<std::string> payer_name;
  bool is_void = false;
};

// SaleSummary {saleId, billNumber, billDate, patientName, mrn, doctorName, billStatus,
// paymentStatus, grossAmount, discountAmount, taxAmount, netAmount, amountPaid, itemCount,
// soldQuantity, returnedQuantity, returnCount, refundAmount, roundOffAmount, returnedAmount}
inline void write_json(support::JsonText& out, const SaleSummaryView& s) {
  out.begin_object()
      .field("saleId", s.sale_id)
      .field("billNumber", s.bill_number)
      .field("billDate", s.bill_date)
      .field("patientName", s.patient_name)
      .field("mrn", s.mrn)
      .field("doctorName", s.doctor_name)
      .field("billStatus", s.bill_status)
      .field("paymentStatus", s.payment_status)
      .field("grossAmount", s.gross_amount)
      .field("discountAmount", s.discount_amount)
      .field("taxAmount", s.tax_amount)
      .field("netAmount", s.net_amount)
      .field("amountPaid", s.amount_paid)
      .field("itemCount", s.item_count)
      .field("soldQuantity", s.sold_quantity)
      .field("returnedQuantity", s.returned_quantity)
      .field("returnCount", s.return_count)
      .field("refundAmount", s.refund_amount)
      .field("roundOffAmount", s.round_off_amount)
      .field("returnedAmount", s.returned_amount)
      .end_object();
}

// SaleItemDetail
inline void write_json(support::JsonText& out, const SaleItemDetail& i) {
  out.begin_object()
      .field("saleItemId", i.sale_item_id)
      .field("productName", i.product_name)
      .key("itemType")
      .optional_string(i.item_type ? std::optional<std::string_view>(*i.item_type) : std::nullopt)
      .key("composition")
      .optional_string(i.composition ? std::optional<std::string_view>(*i.composition)
                                     : std::nullopt)
      .field("batchNumber", i.batch_number)
      .field("expiryDate", i.expiry_date)
      .field("quantity", i.quantity)
      .field("unitPrice", i.unit_price)
      // Lines carry no discount of their own: the bill's discount lives on the bill.
      .field("discountAmount", 0.0)
      .field("taxAmount", i.tax_amount)
      .field("lineTotal", i.line_total)
      .field("qtyReturned", i.qty_returned)
      .field("qtyRemaining", i.quantity - i.qty_returned)
      .field("gstPercent", i.gst_percent)
      .end_object();
}

// SalePaymentDetail
inline void write_json(support::JsonText& out, const SalePaymentDetail& p) {
  auto opt = [](const std::optional<std::string>& v) {
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  };
  out.begin_object()
      .field("paymentId", p.payment_id)
      .field("paymentMode", p.payment_mode)
      .field("amount", p.amount)
      .field("referenceNumber", opt(p.reference_number))
      .field("payerName", opt(p.payer_name))
      .null_field("settlementStatus")
      .field("isVoid", p.is_void)
      .end_object();
}

}  // namespace kalvix::records
