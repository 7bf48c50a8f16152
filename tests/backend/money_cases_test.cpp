// The money case table that the screens' tests read as well (ui/src/lib/moneyCases.test.ts): the
// backend's line money, MRP caps and payment states, and bills saved and returned through the
// registry, must come out as the table says, so the screen and the store cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "pharmacy_sales_fixture.h"
#include "support/money.h"

using kalvix::testing::Json;
using kalvix::testing::PharmacyData;
using kalvix::testing::TestApp;
namespace money = kalvix::support;

namespace {

const Json& cases() {
  static const Json table = [] {
    // The source path as the compiler saw it, relative to the build tree the program sits in.
    std::filesystem::path source(__FILE__);
    if (source.is_relative())
      source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
    const auto path = source.parent_path().parent_path() / "fixtures/money_cases.json";
    std::ifstream in(path);
    return Json::parse(in);
  }();
  return table;
}

double rupees(money::Money m) { return m.rupees(); }

TEST(MoneyCases, SaleLinesSplitAsTheTableSays) {
  for (const Json& c : cases()["lines"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::int64_t qty = c["quantity"];
    const double unit = c["unitPrice"], gst = c["gstPercent"], mrp = c["mrp"];
    const money::SaleLineMoney m = money::sale_line_money(qty, unit, gst, mrp);
    EXPECT_EQ(rupees(m.gross), c["taxable"].get<double>());
    EXPECT_EQ(rupees(m.tax), c["gst"].get<double>());
    EXPECT_EQ(rupees(m.total), c["total"].get<double>());
    const bool at_mrp = money::sale_line_at_mrp(unit, gst, mrp);
    EXPECT_EQ(at_mrp, c["atMrp"].get<bool>());
    const double billed = at_mrp ? rupees(money::mrp_unit_price(mrp, gst)) : unit;
    EXPECT_EQ(billed, c["billedUnitPrice"].get<double>());
  }
  for (const Json& c : cases()["mrpCaps"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    EXPECT_EQ(money::mrp_capped_unit_price(c["salePrice"], c["mrp"], c["gstPercent"]),
              c["offered"].get<double>());
  }
}

TEST(MoneyCases, PaymentStates) {
  for (const Json& c : cases()["paymentStates"]) {
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(std::string(money::payment_status(money::Money::from_rupees(c["paid"]),
                                                money::Money::from_rupees(c["total"]))),
              c["status"].get<std::string>());
  }
}

class MoneyCasesBills : public ::testing::Test {
 protected:
  TestApp app;
  PharmacyData data{app};
};

// Each bill is saved as the point of sale sends it (its lines reckoned by the backend's own line
// money), then returned step by step; the refund, what stays paid and the bill's state after each
// step are the table's, which the sales history previews.
TEST_F(MoneyCasesBills, SavedAndReturnedAsTheTableSays) {
  const std::map<std::string, std::string> modes = {
      {"cash", kalvix::testing::kCash},
      {"card", kalvix::testing::kCard},
      {"upi", kalvix::testing::kUpi},
      {"credit", "019f05ad-c2f5-72c4-b473-0fe743d5aaea"}};
  int n = 0;
  for (const Json& bill : cases()["bills"]) {
    SCOPED_TRACE(bill["name"].get<std::string>());
    std::vector<Json> lines;
    std::vector<std::string> batch_numbers;
    money::Money gross, tax;
    for (const Json& l : bill["lines"]) {
      const std::string number = "N" + std::to_string(++n);
      const double unit = l["unitPrice"], gst = l["gstPercent"], mrp = l["mrp"];
      const std::int64_t qty = l["quantity"];
      const std::string product = data.product("Drug " + number, gst);
      const std::string batch =
          data.batch({product, number, "2027-06-30", 1000, 1, mrp, unit, "", 0, "", false});
      const money::SaleLineMoney m = money::sale_line_money(qty, unit, gst, mrp);
      const double billed =
          money::sale_line_at_mrp(unit, gst, mrp) ? rupees(money::mrp_unit_price(mrp, gst)) : unit;
      gross += m.gross;
      tax += m.tax;
      lines.push_back({{"batchId", batch},
                       {"quantity", qty},
                       {"unitPrice", billed},
                       {"gstPercent", gst},
                       {"taxAmount", rupees(m.tax)},
                       {"lineTotal", rupees(m.total)}});
      batch_numbers.push_back(number);
    }
    const Json& sent = bill["sent"];
    EXPECT_EQ(rupees(gross), sent["gross"].get<double>());
    EXPECT_EQ(rupees(tax), sent["tax"].get<double>());
    const double paid = sent["paid"];
    std::vector<Json> payments;
    if (paid > 0) payments.push_back(PharmacyData::payment(paid, modes.at(bill["mode"])));
    Json args = PharmacyData::sale_args(lines, payments);
    args["grossAmount"] = sent["gross"];
    args["taxAmount"] = sent["tax"];
    args["discountAmount"] = sent["discount"];
    args["netAmount"] = sent["net"];
    const std::string id = app.invoke("save_sale", args)["saleId"];
    Json d = data.detail(id);
    EXPECT_EQ(d["sale"]["paymentStatus"], bill["status"]);
    EXPECT_EQ(d["sale"]["amountPaid"].get<double>(), paid);

    // The bill's lines by batch, in the table's order.
    std::vector<Json> items;
    for (const std::string& number : batch_numbers) {
      for (const Json& item : d["items"]) {
        if (item["batchNumber"] == number) items.push_back(item);
      }
    }
    ASSERT_EQ(items.size(), batch_numbers.size());
    money::Money refunded, returned;
    for (const Json& step : bill["returns"]) {
      SCOPED_TRACE(step.dump());
      std::vector<Json> back;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const std::int64_t units = step["units"][i];
        if (units > 0) {
          const double price =
              step.contains("unitPrices") ? step["unitPrices"][i] : items[i]["unitPrice"];
          back.push_back(PharmacyData::return_line(items[i]["saleItemId"], units, price,
                                                   items[i]["gstPercent"]));
        }
      }
      const Json r = app.invoke("save_sale_return", data.return_args(id, back));
      EXPECT_EQ(r["refundAmount"].get<double>(), step["refund"].get<double>());
      refunded += money::Money::from_rupees(step["refund"]);
      returned += money::Money::from_rupees(step["value"]);
      const Json s = data.detail(id)["sale"];
      EXPECT_EQ(s["amountPaid"].get<double>(), step["paidAfter"].get<double>());
      EXPECT_EQ(s["paymentStatus"], step["status"]);
      EXPECT_EQ(s["refundAmount"].get<double>(), rupees(refunded));
      EXPECT_EQ(s["returnedAmount"].get<double>(), rupees(returned));
      EXPECT_EQ(data.scalar("SELECT refund_amount FROM sale_returns WHERE id = ?1",
                            {r["returnId"].get<std::string>()})
                    .as_real(),
                step["refund"].get<double>());
    }
    // Every return line keeps the price and rate its sale line was sold at, whatever was sent.
    EXPECT_EQ(
        data.scalar("SELECT COUNT(*) FROM sale_return_items ri JOIN sale_items si "
                    "ON si.id = ri.sale_item_id WHERE si.sale_id = ?1 "
                    "AND (ri.gst_percent != si.gst_percent OR ri.unit_price != si.unit_price)",
                    {id})
            .as_int(),
        0);
  }
}

}  // namespace
