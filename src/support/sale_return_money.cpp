#include "support/sale_return_money.h"

#include <algorithm>
#include <cmath>

namespace kalvix::support {

namespace {

// What `units` of a line were charged: the line's share of the bill's net, to the paisa. The
// double operations are those of the screen's copy, so both give the same paise.
Micros charged_for(const ReturnBillLine& line, std::int64_t units, Micros scale_top,
                   Micros scale_bottom) {
  if (units <= 0 || line.quantity <= 0 || scale_bottom <= 0) return 0;
  const double share = static_cast<double>(line.total) * static_cast<double>(scale_top) /
                       static_cast<double>(scale_bottom) * static_cast<double>(units) /
                       static_cast<double>(line.quantity);
  return static_cast<Micros>(std::llround(share / static_cast<double>(kMicrosPerPaisa))) *
         kMicrosPerPaisa;
}

}  // namespace

ReturnMoney return_money(const ReturnBill& bill, const std::vector<ReturnBillLine>& lines,
                         const std::vector<ReturnEntry>& entries) {
  Micros lines_total = 0;
  for (const auto& l : lines) lines_total += l.total;
  // A net above the lines (never sent by the point of sale) is no reason to give back more than
  // the goods were charged.
  const Micros worth = std::max<Micros>(std::min(bill.net, lines_total), 0);

  ReturnMoney out;
  std::vector<std::int64_t> back;
  for (const auto& l : lines) back.push_back(l.returned);
  for (const auto& e : entries) {
    const ReturnBillLine& line = lines.at(e.line);
    const std::int64_t before = back[e.line];
    const std::int64_t after = before + e.units;
    back[e.line] = after;
    const Micros v = charged_for(line, after, worth, lines_total) -
                     charged_for(line, before, worth, lines_total);
    out.values.push_back(std::max<Micros>(v, 0));
  }
  bool whole = !entries.empty();
  for (std::size_t i = 0; i < lines.size(); ++i) whole = whole && back[i] >= lines[i].quantity;
  if (whole) {
    // The bill's last units: the paise the lines' shares rounded away (or added) go with them.
    Micros shares = 0;
    for (const auto& l : lines) shares += charged_for(l, l.quantity, worth, lines_total);
    out.values.back() = std::max<Micros>(out.values.back() + worth - shares, 0);
  }
  for (Micros v : out.values) out.value += v;

  const Micros kept = std::max<Micros>(bill.net - bill.returned - out.value, 0);
  out.paid_after = std::max<Micros>(std::min(bill.paid, kept), 0);
  out.refund = std::max<Micros>(bill.paid - out.paid_after, 0);
  if (out.paid_after <= kPharmacyTolerance) {
    out.status = kept <= kPharmacyTolerance ? "refunded" : "pending";
  } else {
    out.status = payment_status(out.paid_after, bill.net);
  }
  return out;
}

}  // namespace kalvix::support
