// Concurrency sweep: many clients at once on the program's pool, all aimed at the same few
// records: sales on the last units of a batch, payments and settlements on one bill, receipts'
// payments, credits and returns on one purchase, registrations drawing numbers. No update may be
// lost, no bill or purchase overpaid, no stock go below zero and no number be given twice; the
// database passes every invariant after each round.
//
// Short form (CI): a few rounds of each. Long form: KALVIX_CONCURRENCY_ROUNDS=200.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "clinic_stream.h"
#include "invariants.h"
#include "procurement_fixture.h"
#include "sweep_settings.h"
#include "test_app.h"

namespace {

using kalvix::testing::Json;
using kalvix::testing::TestApp;

constexpr const char* kCash = "019f05ad-c2f4-7c3b-b37e-005655c479e2";

int rounds() { return kalvix::sweeps::setting("KALVIX_CONCURRENCY_ROUNDS", 3); }

// Commands sent by the racing clients, for the figures each test prints.
std::atomic<std::int64_t> sent{0};
kalvix::app::Answer answer(TestApp& app, const std::string& name, const std::string& args) {
  ++sent;
  return app.answer(name, args);
}
void report(const char* what) {
  std::printf("concurrency sweep, %s: %d rounds, %lld commands from racing clients\n", what,
              rounds(), static_cast<long long>(sent.exchange(0)));
}

// Runs fn(i) on `n` threads released together.
void together(int n, const std::function<void(int)>& fn) {
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      fn(i);
    });
  }
  for (auto& t : threads) t.join();
}

// What the clients were told, gathered across threads.
struct Answers {
  std::mutex mu;
  std::vector<Json> ok;
  std::map<std::string, int> refusals;
  void add(const kalvix::app::Answer& a) {
    std::lock_guard lock(mu);
    if (a.ok) {
      ok.push_back(Json::parse(a.body));
    } else {
      ++refusals[a.body];
    }
  }
  // Every refusal is one of the expected sentences (never a lock or a half-done write).
  void expect_only(const std::set<std::string>& allowed, const std::string& what) {
    for (const auto& [text, n] : refusals) {
      EXPECT_TRUE(allowed.count(text)) << what << ": " << n << " x \"" << text << "\"";
    }
  }
};

void expect_clean(TestApp& app, const std::string& what) {
  auto conn = app.pool().acquire();
  const auto report = kalvix::sweeps::check_invariants(*conn);
  EXPECT_TRUE(report.clean()) << what << ":\n" << report.text();
}

double scalar_real(TestApp& app, const std::string& sql, const kalvix::db::Params& p = {}) {
  auto conn = app.pool().acquire();
  return conn->scalar(sql, p).as_real();
}
std::int64_t scalar_int(TestApp& app, const std::string& sql, const kalvix::db::Params& p = {}) {
  auto conn = app.pool().acquire();
  return conn->scalar(sql, p).as_int();
}

Json sale_args(const std::string& batch, std::int64_t qty, double price) {
  const double total = price * static_cast<double>(qty);
  return {{"patientId", nullptr},
          {"mrnOverride", nullptr},
          {"doctorId", nullptr},
          {"doctorName", nullptr},
          {"grossAmount", total},
          {"discountAmount", 0},
          {"taxAmount", 0},
          {"netAmount", total},
          {"items", Json::array({{{"batchId", batch},
                                  {"quantity", qty},
                                  {"unitPrice", price},
                                  {"gstPercent", 0},
                                  {"taxAmount", 0},
                                  {"lineTotal", total}}})},
          {"payments", Json::array({{{"paymentModeId", kCash},
                                     {"amount", total},
                                     {"payerName", nullptr},
                                     {"referenceNumber", nullptr},
                                     {"depositId", nullptr},
                                     {"settlementStatus", nullptr}}})},
          {"organizationId", nullptr},
          {"facilityId", nullptr},
          {"createdBy", "pharmacy"}};
}

}  // namespace

TEST(ConcurrencySweep, SalesOnTheLastUnitsOfABatchNeverOversellOrLoseAMovement) {
  sent = 0;
  TestApp app;
  const std::string product = kalvix::testing::make_product(app, "Azithral 500");
  const std::string supplier = kalvix::testing::make_supplier(app, "Medplus Agencies");
  for (int round = 0; round < rounds(); ++round) {
    const Json grn = kalvix::testing::receive(
        app, supplier, {kalvix::testing::grn_line(product, "AZ" + std::to_string(round), 12, 20)},
        240, "INV-S" + std::to_string(round));
    const std::string batch = kalvix::testing::batch_ids(app, grn["purchaseId"])[0];

    // 24 counters want 1 to 3 units each of the 12 left.
    Answers sales;
    together(24, [&](int i) {
      sales.add(answer(app, "save_sale", sale_args(batch, 1 + i % 3, 25).dump()));
    });
    std::int64_t sold = 0;
    for (const auto& s : sales.ok) {
      sold += scalar_int(app, "SELECT quantity FROM sale_items WHERE sale_id = ?1",
                         {s["saleId"].get<std::string>()});
    }
    EXPECT_LE(sold, 12);
    EXPECT_EQ(kalvix::testing::batch_stock(app, batch), 12 - sold);
    sales.expect_only({"Insufficient stock for batch AZ" + std::to_string(round) + "."}, "sales");
    // Every unit a counter could take was taken: a refusal only once too little was left.
    EXPECT_GE(sold, 10);

    // Then returns and voids of those same bills, all at once, twice over.
    std::vector<std::string> bills;
    for (const auto& s : sales.ok) bills.push_back(s["saleId"]);
    Answers after;
    together(static_cast<int>(bills.size()) * 3, [&](int i) {
      const std::string& bill = bills[i % bills.size()];
      if (i / bills.size() == 0) {
        after.add(answer(app, "void_sale",
                         Json{{"saleId", bill}, {"voidReason", "Wrong patient"}}.dump()));
      } else {
        const std::string line = [&] {
          auto conn = app.pool().acquire();
          return conn->scalar("SELECT id FROM sale_items WHERE sale_id = ?1", {bill}).as_text();
        }();
        after.add(answer(app, "save_sale_return",
                         Json{{"saleId", bill},
                              {"items", Json::array({{{"saleItemId", line},
                                                      {"quantity", 1},
                                                      {"unitPrice", 25},
                                                      {"gstPercent", 0}}})},
                              {"refundModeId", kCash}}
                             .dump()));
      }
    });
    after.expect_only({"This bill has already been voided.",
                       "This bill has been voided; its items cannot be returned.",
                       "Return quantity exceeds remaining sold quantity."},
                      "returns and voids");
    // Every bill was voided once, so every unit is back, whatever the order of the returns.
    EXPECT_EQ(kalvix::testing::batch_stock(app, batch), 12);
    expect_clean(app, "after round " + std::to_string(round));
  }
  report("the last units of a batch");
}

TEST(ConcurrencySweep, PaymentsAndSettlementsOnOneBillNeverOverpayOrLoseAPayment) {
  sent = 0;
  TestApp app;
  const std::string patient = app.invoke(
      "save_patient", {{"id", nullptr}, {"name", "Lakshmi"}, {"phone", "9840011111"}})["id"];
  for (int round = 0; round < rounds(); ++round) {
    const Json bill = app.invoke(
        "create_invoice",
        {{"patientId", patient},
         {"sourceType", "OP"},
         {"sourceId", nullptr},
         {"items",
          Json::array({{{"description", "Surgery"}, {"quantity", 1}, {"unitPrice", 1000}}})},
         {"discountAmount", nullptr},
         {"taxAmount", nullptr}});
    const std::string id = bill["invoice"]["id"];
    // 16 cashiers pay 100 each in two ways, one settles the rest as a discount, and one voids
    // the bill halfway through.
    Answers pays;
    std::atomic<int> voids_ok{0};
    together(18, [&](int i) {
      if (i == 17) {
        if (answer(app, "void_invoice", Json{{"invoiceId", id}}.dump()).ok) ++voids_ok;
        return;
      }
      const bool settle = i % 2 == 0;
      Json args = {{"invoiceId", id},
                   {"amount", 100},
                   {"paymentMode", "Cash"},
                   {"referenceNumber", nullptr}};
      if (settle) args["shortfallAction"] = i == 16 ? "discount" : "part_payment";
      pays.add(
          answer(app, settle ? "settle_invoice_payment" : "record_invoice_payment", args.dump()));
    });
    pays.expect_only({"Invoice not found or void",
                      "Payment of 100.00 would exceed the outstanding balance of 0.00",
                      "The payment would exceed the adjusted invoice total"},
                     "payments");
    EXPECT_EQ(voids_ok.load(), 1);
    const auto payments = scalar_int(
        app, "SELECT COUNT(*) FROM invoice_payments WHERE invoice_id = ?1 AND amount > 0", {id});
    const auto refunds = scalar_int(
        app, "SELECT COUNT(*) FROM invoice_payments WHERE invoice_id = ?1 AND amount < 0", {id});
    // Every payment answered "ok" is on the bill, and the void refunded each one.
    EXPECT_EQ(payments, static_cast<std::int64_t>(pays.ok.size()));
    EXPECT_EQ(refunds, payments);
    EXPECT_LE(payments * 100, 1000);
    EXPECT_EQ(scalar_real(app, "SELECT amount_paid FROM invoices WHERE id = ?1", {id}), 0.0);
    expect_clean(app, "after round " + std::to_string(round));
  }

  // Without the void: the bill ends exactly paid, never beyond.
  const Json bill = app.invoke(
      "create_invoice",
      {{"patientId", patient},
       {"sourceType", "IP"},
       {"sourceId", nullptr},
       {"items", Json::array({{{"description", "Ward"}, {"quantity", 3}, {"unitPrice", 333.33}}})},
       {"discountAmount", nullptr},
       {"taxAmount", 0.01}});
  const std::string id = bill["invoice"]["id"];
  Answers pays;
  together(24, [&](int i) {
    pays.add(answer(app, "settle_invoice_payment",
                    Json{{"invoiceId", id},
                         {"amount", i % 3 == 0 ? 250.0 : 99.99},
                         {"paymentMode", "UPI"},
                         {"referenceNumber", nullptr},
                         {"shortfallAction", "part_payment"}}
                        .dump()));
  });
  const double paid = scalar_real(app, "SELECT amount_paid FROM invoices WHERE id = ?1", {id});
  double acked = 0;
  for (const auto& p : pays.ok) acked = std::max(acked, p["invoice"]["amountPaid"].get<double>());
  EXPECT_NEAR(paid, acked, 0.005);
  EXPECT_LE(paid, 1000.0 + 0.005);
  expect_clean(app, "after the settlements");
  report("one bill");
}

TEST(ConcurrencySweep, PaymentsCreditsReturnsAndSalesOnOnePurchaseKeepItsBooks) {
  sent = 0;
  TestApp app;
  const std::string product = kalvix::testing::make_product(app, "Pan 40");
  const std::string supplier = kalvix::testing::make_supplier(app, "Sri Balaji Pharma");
  for (int round = 0; round < rounds(); ++round) {
    const std::string r = std::to_string(round);
    const Json grn = kalvix::testing::receive(
        app, supplier, {kalvix::testing::grn_line(product, "PN" + r, 40, 100)}, 4000, "INV-P" + r);
    const std::string purchase = grn["purchaseId"];
    const std::string batch = kalvix::testing::batch_ids(app, purchase)[0];
    // A second purchase of the same supplier, to take the credits the returns make.
    const Json other = kalvix::testing::receive(
        app, supplier, {kalvix::testing::grn_line(product, "PQ" + r, 10, 50)}, 500, "INV-Q" + r);

    Answers payments, returns, sales, voids;
    together(36, [&](int i) {
      switch (i % 4) {
        case 0:  // 9 payments of 500 on 4000
          payments.add(answer(app, "record_supplier_payment",
                              Json{{"purchaseId", purchase},
                                   {"paymentModeId", "cash"},
                                   {"amount", 500},
                                   {"userId", "single-user"}}
                                  .dump()));
          break;
        case 1:  // 9 returns of 5 on 40 units
          returns.add(answer(app, "save_purchase_return",
                             Json{{"purchaseId", purchase},
                                  {"items", Json::array({{{"purchaseItemId", batch},
                                                          {"batchId", batch},
                                                          {"quantity", 5},
                                                          {"unitCost", 100},
                                                          {"gstPercent", 12}}})},
                                  {"createdBy", "single-user"}}
                                 .dump()));
          break;
        case 2:  // 9 sales of 2
          sales.add(answer(app, "save_sale", sale_args(batch, 2, 130).dump()));
          break;
        default:
          voids.add(
              answer(app, "void_purchase",
                     Json{{"purchaseId", purchase}, {"confirmation", "void purchase"}}.dump()));
      }
    });
    // The credits of the returns, all applied at once to the two purchases.
    Answers credits;
    // The credits this round's returns made (earlier rounds' are spent or nearly).
    std::vector<std::string> credit_ids;
    for (const auto& r : returns.ok) credit_ids.push_back(r["creditId"]);
    if (!credit_ids.empty()) {
      together(static_cast<int>(credit_ids.size()) * 4, [&](int i) {
        credits.add(
            answer(app, "apply_credit_to_purchase",
                   Json{{"creditId", credit_ids[i % credit_ids.size()]},
                        {"purchaseId", i % 2 ? purchase : other["purchaseId"].get<std::string>()},
                        {"amount", 300},
                        {"settledBy", "single-user"}}
                       .dump()));
        credits.add(answer(app, "record_credit_cash_refund",
                           Json{{"creditId", credit_ids[i % credit_ids.size()]},
                                {"amount", 200},
                                {"settledBy", "single-user"}}
                               .dump()));
      });
    }
    const std::int64_t stock = kalvix::testing::batch_stock(app, batch);
    EXPECT_GE(stock, 0);
    const auto sold = scalar_int(app,
                                 "SELECT COALESCE(SUM(quantity), 0) FROM sale_items "
                                 "WHERE purchase_item_id = ?1",
                                 {batch});
    const auto returned = scalar_int(app,
                                     "SELECT COALESCE(SUM(quantity), 0) FROM "
                                     "purchase_return_items WHERE purchase_item_id = ?1",
                                     {batch});
    if (voids.ok.empty()) {
      EXPECT_EQ(stock, 40 - sold - returned);
      EXPECT_EQ(sold, static_cast<std::int64_t>(sales.ok.size()) * 2);
      EXPECT_EQ(returned, static_cast<std::int64_t>(returns.ok.size()) * 5);
    } else {
      // A void wins only over a purchase nothing else has touched yet.
      EXPECT_EQ(sold + returned, 0);
      EXPECT_TRUE(payments.ok.empty());
    }
    const double paid = scalar_real(app,
                                    "SELECT COALESCE(SUM(amount), 0) FROM purchase_payments "
                                    "WHERE purchase_id = ?1",
                                    {purchase}) +
                        scalar_real(app,
                                    "SELECT COALESCE(SUM(amount), 0) FROM "
                                    "supplier_credit_applications WHERE purchase_id = ?1",
                                    {purchase});
    EXPECT_LE(paid, 4000 + 0.01);
    expect_clean(app, "after round " + r);
  }
  report("one purchase");
}

TEST(ConcurrencySweep, RegistrationsAndDocumentsDrawingNumbersAtOnceNeverShareOne) {
  sent = 0;
  TestApp app;
  // A little of everything to draw numbers against.
  kalvix::sweeps::ClinicStream seed_stream(7, "n");
  const kalvix::sweeps::Transport local = [&app](const std::string& n, const std::string& a) {
    return answer(app, n, a);
  };
  for (const auto& kind : kalvix::sweeps::ClinicStream::kinds()) seed_stream.step_kind(local, kind);

  const int clients = 24;
  std::vector<std::unique_ptr<kalvix::sweeps::ClinicStream>> streams;
  for (int i = 0; i < clients; ++i) {
    streams.push_back(
        std::make_unique<kalvix::sweeps::ClinicStream>(100 + i, "r" + std::to_string(i)));
  }
  // Each client first gets something of its own to bill and sell from, then all of them draw
  // numbers at once.
  together(clients, [&](int i) {
    for (const char* kind : {"register_patient", "product", "supplier", "receive"}) {
      streams[i]->step_kind(local, kind);
    }
  });
  const std::vector<std::string> numbered = {
      "register_patient", "register_visit", "admit", "bill",        "order_lab",
      "order_imaging",    "receive",        "sale",  "sale_return", "purchase_return"};
  std::mutex mu;
  std::map<std::string, int> bad;
  for (int round = 0; round < rounds(); ++round) {
    together(clients, [&](int i) {
      for (int k = 0; k < 4; ++k) {
        const auto& kind = numbered[(i + k + round) % numbered.size()];
        const auto o = streams[i]->step_kind(local, kind);
        if (!o.ok && !o.command.empty() &&
            (!kalvix::sweeps::is_user_sentence(o.error) ||
             o.error.find("locked") != std::string::npos ||
             o.error.find("UNIQUE") != std::string::npos)) {
          std::lock_guard lock(mu);
          ++bad[o.command + ": " + o.error];
        }
      }
    });
    expect_clean(app, "after round " + std::to_string(round));
  }
  for (const auto& [text, n] : bad) ADD_FAILURE() << n << " x " << text;
  // Every patient has a number of its own.
  EXPECT_EQ(scalar_int(app, "SELECT COUNT(*) FROM patients"),
            scalar_int(app, "SELECT COUNT(DISTINCT mrn) FROM patients"));
  report("numbers");
}
