// Reset of local data: what is emptied, what stays, the seeded sync rows, and the connection
// state afterwards.
#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "db/database.h"
#include "store/installation_history.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;
namespace db = kalvix::db;

namespace {

const std::set<std::string> kKept = {"schema_migrations",
                                     "users",
                                     "installation_lock",
                                     "installation_modules",
                                     "drug_reference_products",
                                     "lab_test_templates",
                                     "lab_test_template_fields",
                                     "xray_test_templates",
                                     "usg_test_templates",
                                     "sqlite_sequence",
                                     "counters",
                                     "installation_history"};

// Rows of the patient and product search indexes go with their patients and products, and the
// billed descriptions with their bills (the delete triggers remove them), so they are not
// counted among the rows a reset removes.
// So do the audit trails' search indexes with their events, the supplier directory's kept
// figures with their GRNs, and the inventory's kept batch counts with their batches.
const std::set<std::string> kDerived = {"patient_search",
                                        "patient_search_keys",
                                        "product_search",
                                        "product_search_keys",
                                        "billing_item_descriptions",
                                        "audit_search",
                                        "report_mirror_audit_search",
                                        "report_mirror_audit_search_keys",
                                        "supplier_purchase_totals",
                                        "supplier_purchase_dues",
                                        "product_live_batches"};

// Every table but the internal ones of full-text indexes.
std::map<std::string, std::int64_t> table_counts(db::Pool& pool) {
  auto conn = pool.acquire();
  std::map<std::string, std::int64_t> out;
  for (auto& row : conn->fetch_all(
           "SELECT name FROM sqlite_master WHERE type = 'table' "
           "AND name NOT IN (SELECT name FROM pragma_table_list WHERE type = 'shadow')")) {
    std::string name = row[0].as_text();
    out[name] = conn->scalar("SELECT count(*) FROM \"" + name + "\"").as_int();
  }
  return out;
}

void record_business_data(TestApp& app) {
  auto conn = app.pool().acquire();
  conn->execute("INSERT INTO installation_modules (module, enabled_at) VALUES ('lab', '2026')");
  conn->execute(
      "INSERT INTO patients (id, mrn, name, legal_name, phone) VALUES ('p1', 'P-000001', 'A', "
      "'A', '9')");
  conn->execute(
      "INSERT INTO invoices (id, invoice_number, patient_id, source_type, net_amount) "
      "VALUES ('i1', 'RPN/2026/08/0001', 'p1', 'OP', 150)");
  conn->execute(
      "INSERT INTO invoice_items (id, invoice_id, description, amount) VALUES ('it1', 'i1', "
      "'Consultation', 150)");
  conn->execute("INSERT INTO counters (counter_key, next_value) VALUES ('patient_mrn', 2)");
  conn->execute(
      "INSERT INTO lab_test_templates (id, name, report_type) VALUES ('custom_1', 'Custom', "
      "'freetext')");
  conn->execute(
      "UPDATE lan_sync_config SET machine_role = 'host', host_url = 'http://h' WHERE "
      "singleton_id = 1");
  conn->execute("UPDATE lan_sync_cursors SET last_pulled_at = '2026-01-01T00:00:00.000Z'");
  conn->execute("UPDATE report_sync_sources SET enabled = 1, source_url = 'http://s'");
  conn->execute("DELETE FROM report_sync_cursors WHERE source_module = 'lab'");
}

TEST(Reset, EmptiesBusinessTablesKeepsCataloguesAndReseedsSync) {
  TestApp app;
  record_business_data(app);
  app.invoke("run_database_backup");
  const std::string history = kalvix::store::history_id(*app.pool().acquire());
  auto before = table_counts(app.pool());

  std::int64_t expected_rows = 0;
  std::size_t expected_tables = 0;
  for (auto& [name, count] : before) {
    if (kKept.count(name)) continue;
    ++expected_tables;
    if (!kDerived.count(name)) expected_rows += count;
  }
  Json r = app.invoke("reset_local_data");
  EXPECT_EQ(r, (Json{{"tablesReset", expected_tables}, {"rowsRemoved", expected_rows}}));
  EXPECT_EQ(r.begin().key(), "tablesReset");

  auto after = table_counts(app.pool());
  const std::map<std::string, std::int64_t> reseeded = {{"lan_sync_config", 1},
                                                        {"lan_sync_cursors", 2},
                                                        {"report_sync_sources", 3},
                                                        {"report_sync_cursors", 6}};
  for (auto& [name, count] : after) {
    if (kKept.count(name)) {
      if (name != "sqlite_sequence") EXPECT_EQ(count, before[name]) << name;
    } else if (reseeded.count(name)) {
      EXPECT_EQ(count, reseeded.at(name)) << name;
    } else {
      EXPECT_EQ(count, 0) << name;
    }
  }
  auto conn = app.pool().acquire();
  auto cfg = conn->fetch_one(
      "SELECT machine_role, host_url, poll_interval_seconds, module_name FROM lan_sync_config");
  EXPECT_EQ(cfg[0].as_text(), "unconfigured");
  EXPECT_TRUE(cfg[1].is_null());
  EXPECT_EQ(cfg[2].as_int(), 60);
  EXPECT_TRUE(cfg[3].is_null());
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM lan_sync_cursors WHERE last_pulled_at = "
                         "'1970-01-01T00:00:00.000Z'")
                .as_int(),
            2);
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM report_sync_sources WHERE enabled = 0 AND "
                         "source_url IS NULL")
                .as_int(),
            3);
  EXPECT_EQ(conn->scalar("SELECT group_concat(source_module || ':' || feed || '=' || "
                         "cursor_value, ' ') FROM (SELECT * FROM report_sync_cursors ORDER BY "
                         "source_module, feed)")
                .as_text(),
            "lab:audit=0 lab:reports=1970-01-01T00:00:00.000Z pharmacy:audit=0 "
            "pharmacy:reports=1970-01-01T00:00:00.000Z reception:audit=0 "
            "reception:reports=1970-01-01T00:00:00.000Z");
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM lab_test_templates WHERE id = 'custom_1'").as_int(),
            1);
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM installation_modules").as_int(), 1);
  // The records begin a new history, which the computers that pull from this one read anew.
  const std::string new_history = kalvix::store::history_id(*conn);
  EXPECT_NE(new_history, history);
  EXPECT_EQ(new_history.size(), 32u);

  // Nothing recorded since: only the seeded sync rows come back out.
  Json again = app.invoke("reset_local_data");
  EXPECT_EQ(again, (Json{{"tablesReset", expected_tables}, {"rowsRemoved", 12}}));
}

TEST(Reset, EveryPooledConnectionEnforcesForeignKeysAfterwards) {
  TestApp app;
  record_business_data(app);
  app.invoke("reset_local_data");
  std::vector<db::PooledConnection> all;
  for (std::size_t i = 0; i < app.pool().settings().max_connections; ++i) {
    all.push_back(app.pool().acquire());
  }
  for (auto& c : all) {
    EXPECT_EQ(c->scalar("PRAGMA foreign_keys").as_int(), 1);
    EXPECT_THROW(c->execute("INSERT INTO invoice_items (id, invoice_id, description) VALUES "
                            "('x', 'no-such-invoice', 'Orphan')"),
                 db::DbError);
  }
}

TEST(Reset, AnotherWriterHoldingTheLockMakesItFailWithNothingDeleted) {
  TestApp app;
  record_business_data(app);
  auto before = table_counts(app.pool());
  db::Connection writer(app.db_path(), db::Connection::Options{});
  writer.exec_script("BEGIN IMMEDIATE");
  std::string err = app.invoke_error("reset_local_data");
  writer.exec_script("ROLLBACK");
  EXPECT_EQ(err, "database is locked");
  EXPECT_EQ(table_counts(app.pool()), before);
  EXPECT_EQ(app.pool().acquire()->scalar("PRAGMA foreign_keys").as_int(), 1);
}

// Makes every connection opened in this process while it lives (the pool's first, those opened
// later for a command or beside the upkeep's) one that, once armed, cannot switch foreign-key
// enforcement back on after switching it off: it stands for a connection that cannot be restored
// to its normal state. Notes which connections were refused and which were closed, so that the
// test need not know which connection the reset was handed, nor how many the pool had open.
class RefuseReenablingForeignKeys {
 public:
  RefuseReenablingForeignKeys() {
    instance_ = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RefuseReenablingForeignKeys::entry));
  }
  ~RefuseReenablingForeignKeys() {
    sqlite3_cancel_auto_extension(
        reinterpret_cast<void (*)()>(&RefuseReenablingForeignKeys::entry));
    instance_ = nullptr;
  }
  RefuseReenablingForeignKeys(const RefuseReenablingForeignKeys&) = delete;
  RefuseReenablingForeignKeys& operator=(const RefuseReenablingForeignKeys&) = delete;

  // Arming forgets what was noted before, so that a connection closed earlier whose address a
  // later one took is not counted as closed.
  void arm(bool on) {
    std::lock_guard lock(mu_);
    armed_ = on;
    if (on) {
      switched_off_.clear();
      refused_.clear();
      closed_.clear();
    }
  }
  std::set<sqlite3*> refused() const {
    std::lock_guard lock(mu_);
    return refused_;
  }
  bool closed(sqlite3* db) const {
    std::lock_guard lock(mu_);
    return closed_.count(db) > 0;
  }

 private:
  static int entry(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_set_authorizer(db, &RefuseReenablingForeignKeys::authorize, db);
    sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE, &RefuseReenablingForeignKeys::on_close, nullptr);
    return SQLITE_OK;
  }
  static int authorize(void* db, int action, const char* a1, const char* a2, const char*,
                       const char*) {
    if (action != SQLITE_PRAGMA || !a1 || !a2 || ::strcasecmp(a1, "foreign_keys") != 0) {
      return SQLITE_OK;
    }
    RefuseReenablingForeignKeys& self = *instance_;
    std::lock_guard lock(self.mu_);
    if (!self.armed_) return SQLITE_OK;
    auto* conn = static_cast<sqlite3*>(db);
    if (::strcasecmp(a2, "OFF") == 0) {
      self.switched_off_.insert(conn);
    } else if (::strcasecmp(a2, "ON") == 0 && self.switched_off_.count(conn)) {
      self.refused_.insert(conn);
      return SQLITE_DENY;
    }
    return SQLITE_OK;
  }
  static int on_close(unsigned, void*, void* db, void*) {
    RefuseReenablingForeignKeys& self = *instance_;
    std::lock_guard lock(self.mu_);
    self.closed_.insert(static_cast<sqlite3*>(db));
    return 0;
  }

  static inline RefuseReenablingForeignKeys* instance_ = nullptr;
  mutable std::mutex mu_;
  bool armed_ = false;
  std::set<sqlite3*> switched_off_, refused_, closed_;
};

TEST(Reset, AConnectionThatCannotReenableForeignKeysIsClosedNotReused) {
  // Before the application, so that it is on every connection the pool opens, and outlives them.
  RefuseReenablingForeignKeys refusing;
  TestApp app;
  record_business_data(app);
  refusing.arm(true);
  Json r = app.invoke("reset_local_data");
  refusing.arm(false);
  EXPECT_GT(r["rowsRemoved"].get<std::int64_t>(), 0);
  // The connection the reset used, whichever it was, could not switch enforcement on again; it
  // is closed, not handed out again.
  const std::set<sqlite3*> refused = refusing.refused();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refusing.closed(*refused.begin()));
  // Every connection the pool has open enforces foreign keys (the upkeep's included, taken once
  // it is given back).
  db::Pool& pool = app.pool();
  std::vector<db::PooledConnection> all;
  while (all.size() < pool.open_count()) all.push_back(pool.acquire());
  for (auto& conn : all) EXPECT_EQ(conn->scalar("PRAGMA foreign_keys").as_int(), 1);
  all.clear();
  auto conn = app.pool().acquire();
  EXPECT_EQ(conn->scalar("PRAGMA foreign_keys").as_int(), 1);
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM patients").as_int(), 0);
}

// The numbers handed out before a reset are on paper and on the other computers: after it the
// MRNs and every document series go on from the last number handed out, whatever its key.
TEST(Reset, NumberingGoesOnFromTheLastNumberHandedOut) {
  TestApp app;
  auto register_patient = [&](const std::string& name) {
    return app.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", "9848012345"}});
  };
  Json last;
  for (const char* name : {"Old Patient 0", "Old Patient 1", "Old Patient 2"}) {
    last = register_patient(name);
  }
  const std::string visit =
      app.invoke("register_op_visit", {{"patientId", last["id"]}})["visitNumber"];
  app.pool().acquire()->exec_script(
      "INSERT INTO counters (counter_key, next_value) VALUES ('kept-stamp', 1800000000000)");
  const auto counters = [&] {
    std::map<std::string, std::int64_t> out;
    for (auto& row :
         app.pool().acquire()->fetch_all("SELECT counter_key, next_value FROM counters")) {
      out[row[0].as_text()] = row[1].as_int();
    }
    return out;
  };
  const auto before = counters();
  // The MRN, this month's visits, the planted key and the change clock.
  ASSERT_EQ(before.size(), 4u);
  ASSERT_TRUE(before.contains("change_clock"));

  app.invoke("reset_local_data");
  EXPECT_EQ(counters(), before);
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM patients").as_int(), 0);
  const Json fresh = register_patient("New Patient 0");
  EXPECT_EQ(fresh["mrn"], "P-000004");
  EXPECT_EQ(app.invoke("register_op_visit", {{"patientId", fresh["id"]}})["visitNumber"],
            visit.substr(0, visit.size() - 4) + "0002");
}

// The patient search index survives a reset: new registrations are found again, and patients
// from before the reset are not.
TEST(Reset, PatientSearchWorksAfterwards) {
  TestApp app;
  for (const char* name : {"Lakshmi Narayanan", "Old Timer"}) {
    app.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", "9848012345"}});
  }
  app.invoke("reset_local_data");
  app.invoke("save_patient", {{"id", nullptr}, {"name", "Lakshmi Devi"}, {"phone", "9000011111"}});
  Json found = app.invoke("list_patients", {{"search", "lakshmi"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], "Lakshmi Devi");
  EXPECT_TRUE(app.invoke("list_patients", {{"search", "timer"}}).empty());
  EXPECT_EQ(app.invoke("list_patients", {{"search", "98480"}}).size(), 0u);
}

}  // namespace
