// The ten billing figures of a period report section (reception OP and IP, and each diagnostics
// modality), in their answer order.
#pragma once

#include "app/command.h"
#include "store/reception_report.h"
#include "support/money.h"

namespace kalvix::commands {

inline void put_billing_section_fields(app::Json& out, const store::ReceptionBillingSection& s) {
  using support::from_micros;
  out["billCount"] = s.bill_count;
  out["grossBilled"] = from_micros(s.gross_billed);
  out["discountGiven"] = from_micros(s.discount_given);
  out["totalIncome"] = from_micros(s.total_income);
  app::Json modes = app::Json::array();
  for (const auto& m : s.income_by_mode) {
    app::Json row = app::Json::object();
    row["paymentMode"] = m.payment_mode;
    row["amount"] = from_micros(m.amount);
    modes.push_back(std::move(row));
  }
  out["incomeByMode"] = std::move(modes);
  out["outstandingAmount"] = from_micros(s.outstanding_amount);
  out["voidedBillCount"] = s.voided_bill_count;
  out["voidedBillAmount"] = from_micros(s.voided_bill_amount);
  out["refundedAmount"] = from_micros(s.refunded_amount);
  out["refundedPriorBillsAmount"] = from_micros(s.refunded_prior_bills_amount);
}

}  // namespace kalvix::commands
