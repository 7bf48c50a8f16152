// One change clock per installation: every change time that a sync window or a report feed
// reads, and every window's end (`syncThrough`), comes after every one handed out before,
// whatever the computer's clock reads; the dates people read stay the computer's own.
#include "store/change_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "billing_fixture.h"
#include "clinic_db.h"
#include "db/migrate.h"
#include "pharmacy_sales_fixture.h"
#include "procurement_fixture.h"
#include "support/time.h"
#include "sync/host_routes.h"
#include "sync/report_feed.h"
#include "test_app.h"

using kalvix::testing::BillingData;
using kalvix::testing::Json;
using kalvix::testing::PharmacyData;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace support = kalvix::support;
namespace ls = kalvix::sync;

namespace {

using Clock = std::chrono::system_clock;

std::string scalar_text(TestApp& app, const std::string& sql, const kalvix::db::Params& p = {}) {
  return app.pool().acquire()->scalar(sql, p).as_text();
}

// The last change time the clock handed out.
std::string last_handed_out(TestApp& app) {
  return scalar_text(app, "SELECT stamp FROM change_clock_stamp");
}

// What the clock holds once the computer's clock was set back by `by`: the last time it handed
// out lies that far after the computer's now.
std::string clock_set_back(TestApp& app, std::chrono::milliseconds by) {
  const auto last = std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now() + by);
  app.pool().acquire()->execute(
      "INSERT OR REPLACE INTO counters (counter_key, next_value) VALUES ('change_clock', ?1)",
      {static_cast<std::int64_t>(last.time_since_epoch().count()) + 1});
  return support::format_iso(last);
}

// How far a stored instant lies from the computer's clock.
std::chrono::milliseconds off_now(const std::string& instant) {
  auto at = support::parse_iso(instant);
  if (!at) return std::chrono::hours(24 * 365);
  return std::chrono::abs(
      std::chrono::duration_cast<std::chrono::milliseconds>(*at - Clock::now()));
}

Json feed(TestApp& app, const std::optional<std::string>& since) {
  ls::RouteAnswer a = ls::serve_report_feed(app.pool(), "reception-desk", "reception", since);
  EXPECT_EQ(a.status, 200) << a.body;
  return Json::parse(a.body);
}

std::vector<std::string> record_ids(const Json& feed, const char* dataset) {
  std::vector<std::string> out;
  for (const auto& d : feed["datasets"]) {
    if (d["dataset"] != dataset) continue;
    for (const auto& r : d["rows"]) out.push_back(r["recordId"]);
  }
  return out;
}

}  // namespace

TEST(ChangeClock, EveryChangeTimeComesAfterTheLastOneHandedOut) {
  TestApp app;
  PharmacyData pharmacy{app};
  BillingData billing{app};
  const std::string batch =
      pharmacy.batch({pharmacy.product("Cetirizine 10mg"), "C1", "2028-01-31", 50});
  const std::string patient = app.invoke(
      "save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "9848012345"}})["id"];
  const std::string doctor =
      app.invoke("save_doctor",
                 {{"id", nullptr}, {"name", "Dr Mehta"}, {"registrationNumber", "KMC-1"}})["id"];
  std::string sale;
  std::string invoice;
  std::string grn;
  // The computer's clock went back an hour after these were written.
  clock_set_back(app, std::chrono::hours(1));

  // Each write through the registry, and the rows it gives a change time: the table whose window
  // reads the row, its id, and the column that holds the time people read (none for an edit).
  struct Stamped {
    std::string table;
    std::string id;
    const char* shown = nullptr;
  };
  struct Case {
    const char* what;
    std::function<std::vector<Stamped>()> write;
  };
  const std::vector<Case> cases = {
      {"a patient registered",
       [&]() -> std::vector<Stamped> {
         return {{"patients",
                  app.invoke("save_patient",
                             {{"id", nullptr}, {"name", "Ravi"}, {"phone", "9848055555"}})["id"],
                  "created_at"}};
       }},
      {"a patient edited",
       [&]() -> std::vector<Stamped> {
         app.invoke("save_patient",
                    {{"id", patient}, {"name", "Asha Kumari"}, {"phone", "9848012345"}});
         return {{"patients", patient}};
       }},
      {"a doctor registered",
       [&]() -> std::vector<Stamped> {
         return {{"doctors",
                  app.invoke("save_doctor", {{"id", nullptr},
                                             {"name", "Dr Iyer"},
                                             {"registrationNumber", "KMC-2"}})["id"],
                  "created_at"}};
       }},
      {"a doctor edited",
       [&]() -> std::vector<Stamped> {
         app.invoke("save_doctor",
                    {{"id", doctor}, {"name", "Dr R Mehta"}, {"registrationNumber", "KMC-1"}});
         return {{"doctors", doctor}};
       }},
      {"a sale, and the batch it took from",
       [&]() -> std::vector<Stamped> {
         sale = pharmacy.sell({PharmacyData::line(batch, 2, 50)},
                              {PharmacyData::payment(112)})["saleId"];
         return {{"sales", sale, "created_at"}, {"purchase_items", batch}};
       }},
      {"a sale return, and the sale it refunds",
       [&]() -> std::vector<Stamped> {
         const std::string line = pharmacy.detail(sale)["items"][0]["saleItemId"];
         app.invoke("save_sale_return",
                    pharmacy.return_args(sale, {PharmacyData::return_line(line, 1, 50)}));
         return {{"sale_returns",
                  scalar_text(app, "SELECT id FROM sale_returns WHERE sale_id = ?1", {sale}),
                  "created_at"},
                 {"sales", sale}};
       }},
      {"a sale voided",
       [&]() -> std::vector<Stamped> {
         app.invoke("void_sale", {{"saleId", sale}, {"voidReason", "Billed twice"}});
         return {{"sales", sale}, {"purchase_items", batch}};
       }},
      {"a bill",
       [&]() -> std::vector<Stamped> {
         invoice = billing.simple_invoice(500)["invoice"]["id"];
         return {{"invoices", invoice, "created_at"}};
       }},
      {"a goods receipt, and its batch",
       [&]() -> std::vector<Stamped> {
         const std::string supplier = kalvix::testing::make_supplier(app, "Medline Traders");
         const std::string product = kalvix::testing::make_product(app, "Betadine 5%");
         grn = kalvix::testing::receive(
             app, supplier, {kalvix::testing::grn_line(product, "BD1", 10, 20)}, 200)["purchaseId"];
         return {{"purchases", grn, "created_at"},
                 {"purchase_items", kalvix::testing::batch_ids(app, grn).at(0), "created_at"}};
       }},
      {"a payment to the supplier",
       [&]() -> std::vector<Stamped> {
         app.invoke("record_supplier_payment", {{"purchaseId", grn},
                                                {"paymentModeId", "cash"},
                                                {"amount", 50},
                                                {"referenceNumber", nullptr},
                                                {"paymentDate", "2026-03-12"},
                                                {"notes", nullptr},
                                                {"organizationId", "single-org"},
                                                {"facilityId", "main-facility"},
                                                {"userId", "single-user"}});
         return {
             {"purchase_payments",
              scalar_text(app, "SELECT id FROM purchase_payments WHERE purchase_id = ?1", {grn}),
              "created_at"}};
       }},
      {"a return to the supplier, and the credit it leaves",
       [&]() -> std::vector<Stamped> {
         const std::string batch_id = kalvix::testing::batch_ids(app, grn).at(0);
         app.invoke("save_purchase_return", {{"purchaseId", grn},
                                             {"items", Json::array({{{"purchaseItemId", batch_id},
                                                                     {"batchId", batch_id},
                                                                     {"quantity", 2},
                                                                     {"unitCost", 20.0},
                                                                     {"gstPercent", 12.0}}})},
                                             {"remarks", nullptr},
                                             {"createdBy", "single-user"}});
         return {{"purchase_returns",
                  scalar_text(app, "SELECT id FROM purchase_returns WHERE purchase_id = ?1", {grn}),
                  "created_at"},
                 {"supplier_credits",
                  scalar_text(app, "SELECT id FROM supplier_credits ORDER BY created_at DESC"),
                  "created_at"},
                 {"purchase_items", batch_id}};
       }},
      {"a payment, and the bill it pays",
       [&]() -> std::vector<Stamped> {
         billing.pay(invoice, 200, "Cash", nullptr, "part_payment");
         return {
             {"invoice_payments",
              scalar_text(app, "SELECT id FROM invoice_payments WHERE invoice_id = ?1", {invoice}),
              "paid_at"},
             {"invoices", invoice}};
       }},
  };
  std::string before = last_handed_out(app);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Stamped& row : c.write()) {
      SCOPED_TRACE(row.table);
      const std::string created = row.table == "invoice_payments" ? "paid_at" : "created_at";
      const std::string stamp = scalar_text(
          app, "SELECT COALESCE(updated_at, " + created + ") FROM " + row.table + " WHERE id = ?1",
          {row.id});
      EXPECT_GT(stamp, before);
      EXPECT_LE(stamp, last_handed_out(app));
      EXPECT_GT(off_now(stamp), std::chrono::minutes(59)) << stamp;
      if (!row.shown) continue;
      // What people read is when it happened by the computer's clock.
      const std::string shown = scalar_text(
          app, std::string("SELECT ") + row.shown + " FROM " + row.table + " WHERE id = ?1",
          {row.id});
      EXPECT_LT(off_now(shown), std::chrono::minutes(1)) << shown;
    }
    before = last_handed_out(app);
  }
}

TEST(ChangeClock, AWindowEndsAfterEveryChangeTimeHandedOutAndBeforeEveryLaterOne) {
  TestApp host;
  host.pool().acquire()->execute("UPDATE lan_sync_config SET module_name = 'reception'");
  const auto register_patient = [&](const char* name, const char* phone) -> std::string {
    return host.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", phone}})["id"];
  };
  const auto stamp_of = [&](const std::string& id) {
    return scalar_text(host, "SELECT COALESCE(updated_at, created_at) FROM patients WHERE id = ?1",
                       {id});
  };
  // The computer's clock went back an hour after a patient was registered.
  const std::string first = register_patient("Asha", "9848012345");
  const std::string handed_out = clock_set_back(host, std::chrono::hours(1));
  const std::string second = register_patient("Ravi", "9848055555");
  EXPECT_GT(stamp_of(second), handed_out);

  // Installation sync: the window ends after the newest change and holds it.
  Json all = Json::parse(ls::serve_patients(host.pool(), std::nullopt).body);
  const std::string through = all["syncThrough"];
  EXPECT_GT(through, stamp_of(second));
  ASSERT_EQ(all["patients"].size(), 2u);
  EXPECT_EQ(all["patients"][1]["id"], second);
  // What is registered or edited once it was answered comes after it, and in the next window.
  const std::string third = register_patient("Meena", "9848077777");
  host.invoke("save_patient", {{"id", first}, {"name", "Asha Kumari"}, {"phone", "9848012345"}});
  EXPECT_GT(stamp_of(third), through);
  EXPECT_GT(stamp_of(first), through);
  Json next = Json::parse(ls::serve_patients(host.pool(), through).body);
  std::vector<std::string> ids;
  for (const auto& p : next["patients"]) ids.push_back(p["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{third, first}));
  EXPECT_GT(next["syncThrough"].get<std::string>(), stamp_of(first));
  // The doctors' window draws its end from the same clock.
  Json doctors = Json::parse(ls::serve_doctors(host.pool(), through).body);
  EXPECT_GT(doctors["syncThrough"].get<std::string>(), next["syncThrough"].get<std::string>());

  // The report feed's windows hold the same.
  Json page = feed(host, through);
  const std::string feed_through = page["syncThrough"];
  EXPECT_GT(feed_through, doctors["syncThrough"].get<std::string>());
  EXPECT_EQ(record_ids(page, "patients_summary"), (std::vector<std::string>{third, first}));
  const std::string fourth = register_patient("Kiran", "9848099999");
  EXPECT_GT(stamp_of(fourth), feed_through);
  EXPECT_EQ(record_ids(feed(host, feed_through), "patients_summary"),
            (std::vector<std::string>{fourth}));
}

TEST(ChangeClock, RowsCopiedFromTheHostKeepItsTimesAndDrawNone) {
  TestApp client;
  const std::string before = clock_set_back(client, std::chrono::hours(1));
  auto conn = client.pool().acquire();
  conn->execute("INSERT INTO sync_write_suppression (id) VALUES (1)");
  conn->execute(
      "INSERT INTO patients (id, mrn, name, legal_name, phone, created_at, updated_at, "
      "record_type) VALUES ('p1', 'P-000001', 'Asha', 'Asha', '1', '2026-03-01T10:00:00.000Z', "
      "'2026-03-02T10:00:00.000Z', 'registered')");
  conn->execute("DELETE FROM sync_write_suppression");
  EXPECT_EQ(scalar_text(client, "SELECT updated_at FROM patients WHERE id = 'p1'"),
            "2026-03-02T10:00:00.000Z");
  EXPECT_EQ(last_handed_out(client), before);
}

namespace {

// Every table a change window reads.
const std::vector<std::string> kWindowTables = {
    "patients",
    "doctors",
    "op_visits",
    "ip_admissions",
    "invoices",
    "invoice_payments",
    "sales",
    "sale_returns",
    "purchases",
    "purchase_returns",
    "purchase_payments",
    "supplier_credits",
    "purchase_items",
    "products",
    "lab_reports",
    "lab_test_templates",
    "xray_orders",
    "usg_orders",
};

// The migration that starts the clock past the change times a file holds.
const kalvix::db::Migration& clock_start() {
  for (const auto& m : kalvix::db::embedded_migrations()) {
    if (m.description == "change clock past every stamp") return m;
  }
  throw std::runtime_error("no migration starts the change clock");
}

std::string ms_text(std::int64_t ms) {
  return support::format_iso(Clock::time_point(std::chrono::milliseconds(ms)));
}

}  // namespace

// A file written by a build before the clock (no clock row), or by the build whose clock started
// at the computer's clock, may hold change times ahead of the computer's: stamped while its clock
// ran ahead, or an edit stamped past such a row. A reader's cursor may stand at such a time. Once
// upgraded, the clock hands out times past every one of them, whichever table holds it, so every
// change after the upgrade is in that reader's next window.
TEST(ChangeClock, AnUpgradedFileStartsItsClockPastEveryChangeTimeItHolds) {
  TempDir dir;
  const auto file = dir.path() / "year.db";
  kalvix::testing::copy_small_clinic_db(file);
  const kalvix::db::Migration& migration = clock_start();
  const auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
  };
  // A day ahead of the computer's clock.
  std::int64_t ahead = now_ms() + 24 * 3600 * 1000;
  {
    kalvix::db::Connection conn(file, {});
    // Read through each window's own index: one row from each, however long the history (the
    // test catalogue, small, has none).
    std::string plan;
    for (const auto& row : conn.fetch_all("EXPLAIN QUERY PLAN " + std::string(migration.sql))) {
      plan += row[3].as_text() + "\n";
    }
    for (const std::string& table : kWindowTables) {
      if (table == "lab_test_templates") continue;
      EXPECT_NE(plan.find("SEARCH " + table + " USING INDEX "), std::string::npos) << plan;
      EXPECT_EQ(plan.find("SCAN " + table + "\n"), std::string::npos) << plan;
    }
    // Every table in turn holds the row stamped furthest ahead, under either kind of file.
    // Its newest row given that change time (none: its creation time again), as a row copied
    // from elsewhere is, so the clock draws nothing for it.
    const auto stamp_ahead = [&](const std::string& table, const std::optional<std::string>& to) {
      conn.execute("INSERT INTO sync_write_suppression (id) VALUES (1)");
      conn.execute("UPDATE " + table +
                       " SET updated_at = ?1 WHERE rowid = (SELECT max(rowid) FROM " + table + ")",
                   {to});
      conn.execute("DELETE FROM sync_write_suppression");
    };
    for (const bool clock_before : {false, true}) {
      for (const std::string& table : kWindowTables) {
        SCOPED_TRACE(table + (clock_before ? ", clock at the computer's" : ", no clock yet"));
        ahead += 7;
        if (clock_before) {
          conn.execute(
              "INSERT OR REPLACE INTO counters (counter_key, next_value) "
              "VALUES ('change_clock', ?1)",
              {now_ms() + 1});
        } else {
          conn.execute("DELETE FROM counters WHERE counter_key = 'change_clock'");
        }
        stamp_ahead(table, ms_text(ahead));
        conn.exec_script(migration.sql);
        EXPECT_EQ(conn.scalar("SELECT stamp FROM change_clock_stamp").as_text(), ms_text(ahead));
        EXPECT_GT(kalvix::store::next_sync_through(conn), ms_text(ahead));
        stamp_ahead(table, std::nullopt);
      }
    }
    // A file whose times are all behind the computer's clock keeps its clock as it is: the
    // clock hands out times past them by itself.
    conn.execute("DELETE FROM counters WHERE counter_key = 'change_clock'");
    conn.exec_script(migration.sql);
    EXPECT_FALSE(conn.fetch_optional("SELECT 1 FROM counters WHERE counter_key = 'change_clock'"));
    EXPECT_GT(kalvix::store::next_sync_through(conn),
              conn.scalar("SELECT max(COALESCE(updated_at, created_at)) FROM patients").as_text());
    // A clock already further on keeps its time.
    conn.execute(
        "INSERT OR REPLACE INTO counters (counter_key, next_value) VALUES ('change_clock', ?1)",
        {ahead + 60000});
    conn.exec_script(migration.sql);
    EXPECT_EQ(conn.scalar("SELECT stamp FROM change_clock_stamp").as_text(),
              ms_text(ahead + 60000 - 1));
    // A stamp no window can end after, or a text that is no time, is passed over: the clock
    // starts past the latest time instead.
    conn.execute("DELETE FROM counters WHERE counter_key = 'change_clock'");
    stamp_ahead("sales", "9999-12-31T00:00:00.000Z");
    stamp_ahead("invoices", "not a time");
    stamp_ahead("op_visits", ms_text(ahead));
    conn.exec_script(migration.sql);
    EXPECT_EQ(conn.scalar("SELECT stamp FROM change_clock_stamp").as_text(), ms_text(ahead));
    stamp_ahead("sales", std::nullopt);
    stamp_ahead("invoices", std::nullopt);

    // The file as the build before the clock left it: a patient edited while its clock ran a day
    // ahead, which a pharmacy has pulled (its cursor at that time); neither this migration nor the
    // clock has run.
    conn.execute("DELETE FROM counters WHERE counter_key = 'change_clock'");
    conn.execute("DELETE FROM schema_migrations WHERE version = ?1", {migration.version});
    stamp_ahead("patients", ms_text(ahead));
  }
  TestApp::Options opts;
  opts.db_path = file;
  TestApp upgraded(opts);
  const std::string cursor = ms_text(ahead);
  const std::string patient = upgraded.invoke(
      "save_patient", {{"id", nullptr}, {"name", "Meena"}, {"phone", "9848077777"}})["id"];
  Json next = Json::parse(ls::serve_patients(upgraded.pool(), cursor).body);
  ASSERT_EQ(next["patients"].size(), 1u);
  EXPECT_EQ(next["patients"][0]["id"], patient);
  EXPECT_GT(next["syncThrough"].get<std::string>(), cursor);
}
