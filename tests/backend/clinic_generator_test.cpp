// The generated clinic history keeps the invariants the program's own commands keep, so tests and
// the benchmark see data the program could have written.
#include <gtest/gtest.h>

#include "clinic_db.h"
#include "db/database.h"
#include "test_app.h"

namespace kalvix::testing {
namespace {

// Checks a generated clinic database in two ways. The first test opens it directly and runs a
// table of SQL queries, each counting the rows that break one rule, and expects zero from each. It
// then looks for broken foreign keys, compares the trigger names with those of a freshly created
// database, and sets floors for how much data there is. The second test starts the program on the
// generated database and searches for one of its patients. This helper reads a query's single
// result as an integer, so a query given to it must return one number.
std::int64_t count(db::Connection& c, const char* sql) { return c.scalar(sql).as_int(); }

TEST(ClinicGenerator, OneYearKeepsTheProgramsInvariants) {
  // Opened read-only and without creation, so the checks can't change the data they judge.
  db::Connection::Options opts;
  opts.read_only = true;
  opts.create = false;
  db::Connection c(small_clinic_db(), opts);
  // Amounts are compared with a small tolerance because sums of floating-point numbers are rarely
  // exact. Stock quantities and document counts are compared exactly.
  struct Check {
    const char* what;
    const char* sql;  // counts the rows that break the rule
  };
  // The numbering rule splits each number at its first slash. GRN/2026/01/0003 gives the key
  // GRN-202601 and the sequence 3. A month passes when its row count equals its highest sequence
  // and its counter holds one more, so three documents need a counter of 4. IS NOT makes a missing
  // counter count as a break, and a counter without documents is counted too, apart from the two
  // named keys. In the status rule the order of the CASE arms matters: void is kept first, and an
  // invoice with a zero total falls through to paid.
  const Check checks[] = {
      {"invoice gross equals its items",
       "SELECT COUNT(*) FROM invoices i WHERE abs(i.gross_amount - (SELECT COALESCE(SUM(amount), "
       "0) "
       "FROM invoice_items WHERE invoice_id = i.id)) > 0.005"},
      {"invoice net equals gross minus discount plus tax",
       "SELECT COUNT(*) FROM invoices WHERE abs(net_amount - (gross_amount - discount_amount + "
       "tax_amount)) > 0.005"},
      {"amount paid equals the payments, refunds included",
       "SELECT COUNT(*) FROM invoices i WHERE abs(i.amount_paid - (SELECT COALESCE(SUM(amount), 0) "
       "FROM invoice_payments WHERE invoice_id = i.id)) > 0.005"},
      {"payments never above the total",
       "SELECT COUNT(*) FROM invoices WHERE amount_paid > net_amount + 0.005"},
      {"payment status follows the amounts",
       "SELECT COUNT(*) FROM invoices WHERE payment_status <> CASE WHEN payment_status = 'void' "
       "THEN 'void' WHEN amount_paid <= 0.005 AND net_amount > 0.005 THEN 'pending' WHEN "
       "amount_paid + 0.005 < net_amount THEN 'partial' ELSE 'paid' END"},
      {"a void invoice keeps nothing collected",
       "SELECT COUNT(*) FROM invoices WHERE payment_status = 'void' AND abs(amount_paid) > 0.005"},
      {"pharmacy bill totals: gross plus GST minus discount is the net",
       "SELECT COUNT(*) FROM sales WHERE abs(gross_amount + tax_amount - discount_amount - "
       "net_amount) > 0.011"},
      {"pharmacy bill lines add up to gross plus GST",
       "SELECT COUNT(*) FROM sales s WHERE abs(s.gross_amount + s.tax_amount - (SELECT "
       "SUM(line_total) FROM sale_items WHERE sale_id = s.id)) > 0.05"},
      {"batch stock equals receipts minus sales plus returns",
       "SELECT COUNT(*) FROM purchase_items b WHERE b.current_quantity <> b.quantity + "
       "b.free_quantity - (SELECT COALESCE(SUM(si.quantity), 0) FROM sale_items si JOIN sales s ON "
       "s.id = si.sale_id WHERE si.purchase_item_id = b.id AND s.bill_status = 'completed') + "
       "(SELECT COALESCE(SUM(ri.quantity), 0) FROM sale_return_items ri JOIN sale_items si ON "
       "si.id = ri.sale_item_id WHERE si.purchase_item_id = b.id) - (SELECT "
       "COALESCE(SUM(quantity), 0) FROM purchase_return_items WHERE purchase_item_id = b.id)"},
      {"no negative stock", "SELECT COUNT(*) FROM purchase_items WHERE current_quantity < 0"},
      {"every month's numbers run from 0001 with no gap, as the counters say",
       "WITH docs(n) AS (SELECT visit_number FROM op_visits UNION ALL SELECT admission_number FROM "
       "ip_admissions UNION ALL SELECT invoice_number FROM invoices UNION ALL SELECT bill_number "
       "FROM sales UNION ALL SELECT return_number FROM sale_returns UNION ALL SELECT grn_number "
       "FROM purchases WHERE is_opening_stock = 0 UNION ALL SELECT return_number FROM "
       "purchase_returns), "
       "per_month(k, n, top) AS (SELECT substr(n, 1, instr(n, '/') - 1) || '-' || "
       "replace(substr(n, instr(n, '/') + 1, 7), '/', ''), COUNT(*), MAX(CAST(substr(n, "
       "instr(n, '/') + 9) AS INTEGER)) FROM docs GROUP BY 1) "
       "SELECT (SELECT COUNT(*) FROM per_month p LEFT JOIN counters c ON c.counter_key = p.k "
       "WHERE p.n <> p.top OR c.next_value IS NOT p.n + 1) + (SELECT COUNT(*) FROM counters "
       "WHERE counter_key NOT IN ('patient_mrn', 'change_clock') "
       "AND counter_key NOT IN (SELECT k FROM per_month))"},
      {"MRNs in sequence with the counter",
       "SELECT COUNT(*) FROM counters WHERE counter_key = 'patient_mrn' AND next_value <> (SELECT "
       "COUNT(*) + 1 FROM patients)"},
      {"a sale line's batch belongs to its product",
       "SELECT COUNT(*) FROM sale_items si JOIN purchase_items b ON b.id = si.purchase_item_id "
       "WHERE b.product_id <> si.product_id"},
      {"each billed description keeps its newest OP or IP line for the item suggestions",
       "WITH newest AS (SELECT description, unit_price, invoice_date, item_id FROM (SELECT "
       "ii.description, ii.unit_price, i.invoice_date, ii.id AS item_id, ROW_NUMBER() OVER "
       "(PARTITION BY ii.description ORDER BY i.invoice_date DESC, ii.id DESC) AS n FROM "
       "invoice_items ii JOIN invoices i ON i.id = ii.invoice_id WHERE i.source_type IN ('OP', "
       "'IP')) WHERE n = 1), kept AS (SELECT description, unit_price, invoice_date, item_id FROM "
       "billing_item_descriptions) "
       "SELECT (SELECT COUNT(*) FROM (SELECT * FROM newest EXCEPT SELECT * FROM kept)) + "
       "(SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM newest))"},
      {"the audit trail covers every patient",
       "SELECT COUNT(*) FROM patients p WHERE NOT EXISTS (SELECT 1 FROM audit_events a WHERE "
       "a.entity = 'patients' AND a.record_id = p.id)"},
  };
  // EXPECT rather than ASSERT, so one broken rule doesn't hide the others. On failure the value
  // shown is the number of offending rows, or of differences where a query adds two counts.
  for (const Check& check : checks) {
    EXPECT_EQ(count(c, check.sql), 0) << check.what;
  }
  EXPECT_TRUE(c.fetch_all("PRAGMA foreign_key_check").empty());
  {
    // A new database made by the program supplies the expected list, so a trigger added to the
    // schema needs no change here.
    TestApp fresh;
    auto f = fresh.pool().acquire();
    // The inner query sorts the names so that the two joined strings can be compared. Only names
    // are compared, not trigger bodies.
    EXPECT_EQ(c.scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type "
                       "= 'trigger' ORDER BY name)")
                  .as_text(),
              f->scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                        "type = 'trigger' ORDER BY name)")
                  .as_text())
        << "the program's triggers are all in place";
  }
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sync_write_suppression"), 0);

  // A year of a busy clinic, busier on Mondays than on Sundays.
  EXPECT_GT(count(c, "SELECT COUNT(*) FROM patients"), 8000);
  EXPECT_GT(count(c, "SELECT COUNT(*) FROM op_visits"), 50000);
  EXPECT_GT(count(c, "SELECT COUNT(*) FROM sale_items"), 150000);
  // strftime's %w gives 0 for Sunday and 1 for Monday, so Mondays must have more than twice the
  // visits of Sundays.
  EXPECT_GT(count(c, "SELECT COUNT(*) FROM op_visits WHERE strftime('%w', visit_date) = '1'"),
            2 * count(c, "SELECT COUNT(*) FROM op_visits WHERE strftime('%w', visit_date) = '0'"));
  // GLOB matches the whole string, so a phone must be exactly ten digits starting with 6 to 9. A
  // NULL phone isn't counted, since the comparison yields NULL.
  EXPECT_EQ(count(c,
                  "SELECT COUNT(*) FROM patients WHERE phone NOT GLOB '[6-9][0-9][0-9][0-9][0-9]"
                  "[0-9][0-9][0-9][0-9][0-9]'"),
            0);
  EXPECT_EQ(count(c,
                  "SELECT COUNT(*) FROM products WHERE reference_product_id NOT IN (SELECT "
                  "reference_id FROM drug_reference_products)"),
            0);
}

// Derived data that the program keeps with triggers (the patient search index) is kept for the
// generated rows too: a generated patient is found by the program's own search.
TEST(ClinicGenerator, GeneratedPatientsAreFoundByTheProgramsSearch) {
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  std::string name, mrn;
  {
    // The inner scope gives the connection back to the pool before the command below is invoked.
    auto conn = app.pool().acquire();
    // Takes the 501st patient by creation time, so the database must hold at least 501. The test
    // above expects more than 8000.
    auto row =
        conn->fetch_one("SELECT name, mrn FROM patients ORDER BY created_at LIMIT 1 OFFSET 500");
    name = row[0].as_text();
    mrn = row[1].as_text();
  }
  Json found = app.invoke("list_patients", {{"search", mrn}});
  // ASSERT because the next line reads element 0. An MRN must find its one patient and nobody
  // else.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], name);
  // The first five characters of a name may match several patients, so only a non-empty result is
  // required.
  EXPECT_FALSE(app.invoke("list_patients", {{"search", name.substr(0, 5)}}).empty());
}

}  // namespace
}  // namespace kalvix::testing
