#include "support/sale_return_money.h"

#include <algorithm>
#include <cmath>

namespace kalvix::support {

namespace {

// What `units` of a line were charged: the line's share of the bill's net, to the paisa. The
// double operations are those of the screen's copy, so both give the same paise.
Money charged_for(const ReturnBillLine& line, std::int64_t units, Money scale_top,
                  Money scale_bottom) {
  if (units <= 0 || line.quantity <= 0 || scale_bottom <= Money()) return Money();
  const double share = static_cast<double>(line.total.micros()) *
                       static_cast<double>(scale_top.micros()) /
                       static_cast<double>(scale_bottom.micros()) * static_cast<double>(units) /
                       static_cast<double>(line.quantity);
  return Money::from_micros(
      static_cast<std::int64_t>(std::llround(share / static_cast<double>(kMicrosPerPaisa))) *
      kMicrosPerPaisa);
}

}  // namespace

ReturnMoney return_money(const ReturnBill& bill, const std::vector<ReturnBillLine>& lines,
                         const std::vector<ReturnEntry>& entries) {
  Money lines_total;
  for (const auto& l : lines) lines_total += l.total;
  // A net above the lines (never sent by the point of sale) is no reason to give back more than
  // the goods were charged.
  const Money worth = std::max(std::min(bill.net, lines_total), Money());

  ReturnMoney out;
  std::vector<std::int64_t> back;
  for (const auto& l : lines) back.push_back(l.returned);
  for (const auto& e : entries) {
    const ReturnBillLine& line = lines.at(e.line);
    const std::int64_t before = back[e.line];
    const std::int64_t after = before + e.units;
    back[e.line] = after;
    const Money v = charged_for(line, after, worth, lines_total) -
                    charged_for(line, before, worth, lines_total);
    out.values.push_back(std::max(v, Money()));
  }
  bool whole = !entries.empty();
  for (std::size_t i = 0; i < lines.size(); ++i) whole = whole && back[i] >= lines[i].quantity;
  if (whole) {
    // The bill's last units: the paise the lines' shares rounded away (or added) go with them.
    Money shares;
    for (const auto& l : lines) shares += charged_for(l, l.quantity, worth, lines_total);
    out.values.back() = std::max(out.values.back() + worth - shares, Money());
  }
  for (Money v : out.values) out.value += v;

  const Money kept = std::max(bill.net - bill.returned - out.value, Money());
  out.paid_after = std::max(std::min(bill.paid, kept), Money());
  out.refund = std::max(bill.paid - out.paid_after, Money());
  if (out.paid_after <= kPharmacyTolerance) {
    out.status = kept <= kPharmacyTolerance ? "refunded" : "pending";
  } else {
    out.status = payment_status(out.paid_after, bill.net);
  }
  return out;
}

}  // namespace kalvix::support
