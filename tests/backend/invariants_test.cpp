// The invariant checker the sweeps rely on: clean on a clinic written through the commands and on
// the generated year of history, and each planted fault is named by its rule.
#include "invariants.h"

#include <gtest/gtest.h>

#include "clinic_db.h"
#include "clinic_stream.h"
#include "test_app.h"

namespace {

using kalvix::sweeps::CheckReport;
using kalvix::testing::TestApp;

bool names(const CheckReport& r, const std::string& rule) {
  for (const auto& v : r.violations) {
    if (v.rule == rule) return true;
  }
  return false;
}

// A clinic with a little of everything, written through the commands, shared by the cases.
class Invariants : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new TestApp();
    kalvix::sweeps::ClinicStream stream(11, "i");
    const kalvix::sweeps::Transport local = [](const std::string& n, const std::string& a) {
      return app_->answer(n, a);
    };
    for (int pass = 0; pass < 3; ++pass) {
      for (const auto& kind : kalvix::sweeps::ClinicStream::kinds()) stream.step_kind(local, kind);
    }
    for (int i = 0; i < 150; ++i) stream.step(local);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  // A copy of the clinic with `sql` applied to it, checked.
  CheckReport planted(const std::string& sql) {
    const auto copy = app_->dir() / ("planted-" + std::to_string(++copies_) + ".db");
    {
      auto conn = app_->pool().acquire();
      conn->execute("VACUUM INTO ?1", {copy.string()});
    }
    kalvix::db::Connection::Options o;
    o.create = false;
    o.foreign_keys = false;
    kalvix::db::Connection conn(copy, o);
    conn.exec_script(sql);
    return kalvix::sweeps::check_invariants(conn);
  }

  static TestApp* app_;
  static int copies_;
};
TestApp* Invariants::app_ = nullptr;
int Invariants::copies_ = 0;

TEST_F(Invariants, ACleanClinicPassesEveryRule) {
  auto conn = app_->pool().acquire();
  const CheckReport report = kalvix::sweeps::check_invariants(*conn);
  EXPECT_TRUE(report.clean()) << report.text();
  // The clinic has what the rules look at.
  for (const char* table :
       {"invoices", "invoice_payments", "sales", "sale_returns", "purchases", "purchase_payments",
        "purchase_returns", "supplier_credits", "lab_reports", "op_visits", "ip_admissions"}) {
    EXPECT_GT(conn->scalar(std::string("SELECT COUNT(*) FROM ") + table).as_int(), 0) << table;
  }
}

TEST_F(Invariants, EachPlantedFaultIsNamed) {
  const std::string live_invoice =
      "(SELECT id FROM invoices WHERE payment_status != 'void' ORDER BY id LIMIT 1)";
  const std::string stocked_batch =
      "(SELECT b.id FROM purchase_items b JOIN purchases p ON p.id = b.purchase_id "
      "WHERE p.is_void = 0 AND b.current_quantity > 2 ORDER BY b.id LIMIT 1)";
  struct Case {
    const char* rule;
    std::string sql;
  };
  const Case cases[] = {
      {"invoice.net", "UPDATE invoices SET net_amount = net_amount + 1 WHERE id = " + live_invoice},
      {"invoice.gross",
       "UPDATE invoice_items SET amount = amount + 5 WHERE invoice_id = " + live_invoice},
      {"invoice.paid",
       "UPDATE invoices SET amount_paid = amount_paid + 0.5 WHERE id = (SELECT invoice_id FROM "
       "invoice_payments ORDER BY id LIMIT 1)"},
      {"invoice.overpaid",
       "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode) SELECT 'extra', id, "
       "net_amount + 100 - amount_paid, 'Cash' FROM invoices WHERE id = " +
           live_invoice +
           "; UPDATE invoices SET amount_paid = net_amount + 100 WHERE id = " + live_invoice},
      {"invoice.no_lines", "DELETE FROM invoice_items WHERE invoice_id = " + live_invoice},
      // A second decrement of a batch that nothing in the tables accounts for.
      {"batch.unexplained",
       "UPDATE purchase_items SET current_quantity = current_quantity - 1 WHERE id = " +
           stocked_batch},
      // A change made while the trail was switched off.
      {"batch.audit_chain",
       "INSERT INTO sync_write_suppression (id) VALUES (1); UPDATE purchase_items SET "
       "current_quantity = current_quantity + 3 WHERE id = " +
           stocked_batch + "; DELETE FROM sync_write_suppression"},
      // A bill line whose units never left the batch.
      {"batch.balance",
       "INSERT INTO sale_items (id, sale_id, purchase_item_id, product_id, "
       "product_name_snapshot, batch_number, expiry_date, quantity, unit_price, gst_percent, "
       "tax_amount, line_total) SELECT 'ghost-line', s.id, b.id, b.product_id, 'x', "
       "b.batch_number, b.expiry_date, 1, 1, 0, 0, 1 FROM sales s, purchase_items b "
       "WHERE s.is_legacy_import = 0 AND b.id = " +
           stocked_batch + " LIMIT 1"},
      {"batch.negative",
       "INSERT INTO sync_write_suppression (id) VALUES (1); UPDATE purchase_items SET "
       "current_quantity = -2 WHERE id = " +
           stocked_batch + "; DELETE FROM sync_write_suppression"},
      {"document.duplicate",
       "UPDATE op_visits SET visit_number = (SELECT invoice_number FROM invoices WHERE "
       "source_type = 'OP' ORDER BY id LIMIT 1) WHERE id = (SELECT id FROM op_visits ORDER BY id "
       "LIMIT 1)"},
      {"document.counter", "UPDATE counters SET next_value = 1 WHERE counter_key LIKE 'PRM-%'"},
      {"document.prefix",
       "UPDATE sales SET bill_number = replace(bill_number, 'PRM/', 'SRT/') WHERE id = (SELECT id "
       "FROM sales WHERE is_legacy_import = 0 ORDER BY id LIMIT 1)"},
      {"audit.context_left", "INSERT INTO audit_context (id, actor, reason) VALUES (1, 'x', 'y')"},
      {"audit.suppression_left", "INSERT INTO sync_write_suppression (id) VALUES (1)"},
      {"audit.missing_insert",
       "DELETE FROM audit_events WHERE entity = 'sales' AND record_id = (SELECT id FROM sales "
       "ORDER BY id LIMIT 1)"},
      {"purchase.overpaid",
       "INSERT INTO purchase_payments (id, purchase_id, payment_mode_id, payment_mode_name, "
       "amount, payment_date) SELECT 'extra-pay', id, 'cash', 'Cash', total_amount + 50, "
       "'2026-12-01' FROM purchases WHERE is_void = 0 AND COALESCE(is_opening_stock, 0) = 0 "
       "ORDER BY id LIMIT 1"},
      {"inventory.batch_count",
       "UPDATE product_live_batches SET batch_count = batch_count + 1 WHERE product_id = (SELECT "
       "product_id FROM purchase_items WHERE archived_at IS NULL ORDER BY id LIMIT 1)"},
      {"credit.remaining",
       "UPDATE supplier_credits SET remaining_amount = remaining_amount + 10 WHERE id = (SELECT "
       "id FROM supplier_credits ORDER BY id LIMIT 1)"},
      {"sale.returned",
       "UPDATE sale_return_items SET quantity = quantity + 100 WHERE id = (SELECT id FROM "
       "sale_return_items ORDER BY id LIMIT 1)"},
      {"sqlite.foreign_key",
       "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode) VALUES ('orphan', "
       "'no-such-invoice', 1, 'Cash')"},
  };
  for (const auto& c : cases) {
    const CheckReport r = planted(c.sql);
    EXPECT_TRUE(names(r, c.rule)) << c.rule << " not named after:\n" << c.sql << "\n" << r.text();
  }
}

// The counters table keeps more than document series (the MRN, and any value that must never go
// back): a key that numbers no document is none of the document rules' business, whatever its
// value.
TEST_F(Invariants, CounterKeysThatNumberNoDocumentAreLeftAlone) {
  const CheckReport r = planted(
      "INSERT INTO counters (counter_key, next_value) VALUES ('patient_mrn', 1) "
      "ON CONFLICT(counter_key) DO UPDATE SET next_value = 1; "
      "INSERT INTO counters (counter_key, next_value) VALUES ('kept-stamp', 1900000000000), "
      "('RPN-kept', 0)");
  EXPECT_TRUE(r.clean()) << r.text();
}

// The ten-year generator writes the same invariants the commands keep (its batches carry no
// stock trail: the history is written straight into the tables).
TEST(InvariantsOfHistory, TheGeneratedYearIsClean) {
  kalvix::sweeps::CheckOptions options;
  options.batch_audit_chain = false;
  const CheckReport report =
      kalvix::sweeps::check_database_file(kalvix::testing::small_clinic_db(), options);
  EXPECT_TRUE(report.clean()) << report.text();
}

}  // namespace
