// The ten billing figures of a period report section (reception OP and IP, and each diagnostics
// modality), in their answer order.
#pragma once

#include "app/command.h"
#include "store/reception_report.h"
#include "support/money.h"

namespace kalvix::commands {

inline void put_billing_section_fields(app::Json& out, const store::ReceptionBillingSection& s) {
  out["billCount"] = s.bill_count;
  out["grossBilled"] = s.gross_billed.rupees();
  out["discountGiven"] = s.discount_given.rupees();
  out["totalIncome"] = s.total_income.rupees();
  app::Json modes = app::Json::array();
  for (const auto& m : s.income_by_mode) {
    app::Json row = app::Json::object();
    row["paymentMode"] = m.payment_mode;
    row["amount"] = m.amount.rupees();
    modes.push_back(std::move(row));
  }
  out["incomeByMode"] = std::move(modes);
  out["outstandingAmount"] = s.outstanding_amount.rupees();
  out["voidedBillCount"] = s.voided_bill_count;
  out["voidedBillAmount"] = s.voided_bill_amount.rupees();
  out["refundedAmount"] = s.refunded_amount.rupees();
  out["refundedPriorBillsAmount"] = s.refunded_prior_bills_amount.rupees();
}

}  // namespace kalvix::commands
