// The money type's one rounding rule, as tables: a double of rupees becomes the nearest
// millionth (halves away from zero), an amount becomes the nearest paisa (halves away from zero)
// only where to_paisa says so, a quantity times an amount rounds once, to the millionth, and a
// percentage of a quantity's worth (a supplier credit with its GST) once to each.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "support/money.h"

using kalvix::support::kOnePaisa;
using kalvix::support::kOneRupee;
using kalvix::support::Money;

namespace {

// Nothing turns into Money, or Money into a number, unless it says so.
static_assert(!std::is_convertible_v<double, Money>);
static_assert(!std::is_convertible_v<std::int64_t, Money>);
static_assert(!std::is_convertible_v<int, Money>);
static_assert(!std::is_convertible_v<Money, double>);
static_assert(!std::is_convertible_v<Money, std::int64_t>);
static_assert(!std::is_constructible_v<Money, double>);
static_assert(!std::is_constructible_v<Money, std::int64_t>);
static_assert(sizeof(Money) == sizeof(std::int64_t));

Money micros(std::int64_t m) { return Money::from_micros(m); }

TEST(MoneyType, RupeesBecomeTheNearestMillionth) {
  struct Case {
    double rupees;
    std::int64_t micros;
  };
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.1, 100'000},
      {0.1 + 0.2, 300'000},  // 0.30000000000000004
      {99.995, 99'995'000},
      {10.004999, 10'004'999},
      {-99.995, -99'995'000},
      {0.00000049, 0},
      {-300.0, -300'000'000},
      {123456789.123456, 123'456'789'123'456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rupees);
    EXPECT_EQ(Money::from_rupees(c.rupees).micros(), c.micros);
  }
}

TEST(MoneyType, AmountsOutsideTheRangeAreRefusedWithMoneysSentence) {
  for (double d : {1e12, -1e12, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(d);
    try {
      (void)Money::from_rupees(d);
      ADD_FAILURE() << "accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), kalvix::support::money_range_text());
    }
  }
  EXPECT_NO_THROW((void)Money::from_rupees(999'999'999'999.99));
}

TEST(MoneyType, RupeesAreTheNearestDouble) {
  EXPECT_EQ(micros(300'000).rupees(), 0.3);
  EXPECT_EQ(micros(29'999'999).rupees(), 29.999999);
  EXPECT_EQ((micros(100'000) + micros(200'000)).rupees(), 0.3);
  EXPECT_EQ(micros(-1).rupees(), -0.000001);
}

TEST(MoneyType, ToThePaisaHalvesAwayFromZero) {
  struct Case {
    std::int64_t micros;
    std::int64_t paise_micros;
  };
  const Case cases[] = {
      {0, 0},
      {4'999, 0},
      {5'000, 10'000},
      {-4'999, 0},
      {-5'000, -10'000},
      {99'995'000, 100'000'000},
      {100'016'000, 100'020'000},
      {10'004'999, 10'000'000},
      {-10'005'000, -10'010'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.micros);
    EXPECT_EQ(micros(c.micros).to_paisa().micros(), c.paise_micros);
    EXPECT_TRUE(micros(c.micros).to_paisa().whole_paise());
  }
  EXPECT_FALSE(micros(10'004'999).whole_paise());
  EXPECT_TRUE(micros(-20'000).whole_paise());
}

TEST(MoneyType, AQuantityTimesAnAmountRoundsOnce) {
  struct Case {
    double quantity;
    std::int64_t unit;
    std::int64_t product;
  };
  const Case cases[] = {
      {3, 100'000, 300'000},                // 3 × 0.10
      {300, 333'333, 99'999'900},           // 300 × 0.333333
      {0.5, 1, 1},                          // half a millionth: away from zero
      {-0.5, 1, -1},                        //
      {2.5, 89'300'000, 223'250'000},       // 2.5 packs × 89.30
      {1.0 / 3.0, 30'000'000, 10'000'000},  // a third of a pack of 30.00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    EXPECT_EQ(micros(c.unit).times(c.quantity).micros(), c.product);
  }
  EXPECT_THROW((void)micros(900'000'000'000'000'000).times(2), std::out_of_range);
}

// A supplier return's credit: units × (price less the supplier's discount) × (1 + GST/100), taken
// to the millionth and then to the paisa.
TEST(MoneyType, ASupplierCreditIsAPercentageOfAQuantityToThePaisa) {
  using kalvix::support::supplier_return_credit;
  using kalvix::support::supplier_unit_cost;
  EXPECT_EQ(supplier_unit_cost(100, 10), 90.0);
  EXPECT_EQ(supplier_unit_cost(8.93, 0), 8.93);
  struct Case {
    std::int64_t units;
    double unit_cost;
    double gst_percent;
    std::int64_t credit;
  };
  const Case cases[] = {
      {10, 8.93, 12, 100'020'000},    // 100.016 → 100.02
      {1, 10.0 / 3.0, 5, 3'500'000},  // 3.5000000000000004 → 3.50
      {3, 0.335, 0, 1'010'000},       // 1.005: half a paisa, away from zero
      {7, supplier_unit_cost(100, 10), 18, 743'400'000},
      {0, 99, 18, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(supplier_return_credit(c.units, c.unit_cost, c.gst_percent).micros(), c.credit);
  }
}

TEST(MoneyType, AmountsAddSubtractAndCompareExactly) {
  Money sum;
  for (int i = 0; i < 10; ++i) sum += Money::from_rupees(0.1);
  EXPECT_EQ(sum, kOneRupee);
  EXPECT_EQ(sum - kOnePaisa, Money::from_rupees(0.99));
  EXPECT_LT(sum - kOnePaisa, sum);
  EXPECT_EQ(-kOnePaisa, Money::from_rupees(-0.01));
  EXPECT_EQ(abs(-kOnePaisa), kOnePaisa);
  EXPECT_EQ(Money(), Money::from_micros(0));
  Money left = kOneRupee;
  left -= kOnePaisa;
  EXPECT_EQ(left.micros(), 990'000);
}

}  // namespace
