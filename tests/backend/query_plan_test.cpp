// Every command of the benchmark table, run once on a year of clinic history: each statement it
// runs must reach the tables that grow with history through an index. A full scan there is what
// makes a screen slow after ten years. The table of commands is bench/bench_commands.cpp; a new
// list, search, detail or report command is added there, and this test then checks it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "bench/bench_commands.h"
#include "bench/sql_capture.h"
#include "clinic_db.h"
#include "store/document_numbers.h"
#include "store/installation_history.h"
#include "store/patients.h"
#include "store/report_feed.h"
#include "store/source_counters.h"
#include "support/time.h"
#include "sync/counters_told.h"
#include "sync/host_routes.h"
#include "test_app.h"

namespace kalvix::testing {
namespace {

const std::set<std::string> kGrowingTables = {"patients",
                                              "op_visits",
                                              "ip_admissions",
                                              "discharge_summaries",
                                              "invoices",
                                              "invoice_items",
                                              "invoice_payments",
                                              "billing_drafts",
                                              "lab_reports",
                                              "lab_report_fields",
                                              "xray_orders",
                                              "usg_orders",
                                              "sales",
                                              "sale_items",
                                              "sale_payments",
                                              "sale_returns",
                                              "sale_return_items",
                                              "purchases",
                                              "purchase_items",
                                              "purchase_payments",
                                              "purchase_returns",
                                              "purchase_return_items",
                                              "supplier_credits",
                                              "supplier_orders",
                                              "pharmacy_dispense_links",
                                              "audit_events",
                                              "report_mirror_records",
                                              "report_mirror_audit_events"};

// The scans that are the job itself, with the reason. Key: command name and table.
const std::map<std::pair<std::string, std::string>, std::string> kRequiredScans = {
    {{"export_module_dataset", "sale_items"}, "the export writes every row of the table"},
    {{"export_module_dataset", "patients"}, "the export writes every row of the table"},
    {{"list_supplier_orders", "supplier_orders"},
     "the order log lists every order, newest contact first, with no range or cap; a clinic "
     "logs about a hundred a year"},
};

// Commands whose names read like lists, searches or reports but that read no table growing with
// history, with the reason; every other such command must be in the benchmark table.
const std::map<std::string, std::string> kNotReadingHistory = {
    {"resolve_report_period_range", "computes dates; reads no table"},
    {"list_lab_templates", "reads the lab test catalogue, which does not grow with history"},
    {"list_usg_templates", "reads the USG study catalogue, which does not grow with history"},
    {"list_xray_templates", "reads the X-ray study catalogue, which does not grow with history"},
    // Writes whose names hold "report": each reads its own rows by key and answers with the
    // read of get_lab_report, which is benched.
    {"order_lab_report", "places one lab order"},
    {"order_lab_reports", "places one lab order"},
    {"save_lab_report_fields", "saves the results of one test"},
    {"save_lab_report_notes", "saves the text of one test"},
    {"finalize_lab_report", "finalises one test"},
    {"list_payment_modes", "the fixed list of supplier payment modes; reads no table"},
    {"list_product_item_types", "the fixed list of item types; reads no table"},
    {"import_legacy_sales_history",
     "a one-time write of an old system's bills; each line looks up one bill number, product and "
     "batch through unique or equality indexes"},
    // Report sources: each writes or pulls by key and answers with get_report_sync_overview's
    // read, which is benched.
    {"save_report_sync_source", "saves one source row"},
    {"test_report_sync_source", "reads one source row and asks that computer"},
    {"sync_report_source_now", "pulls one source, writing its pages by key"},
    {"sync_all_report_sources", "pulls the enabled sources, writing their pages by key"},
};

// Table name by alias, read from the FROM and JOIN clauses of the statement.
std::map<std::string, std::string> aliases(const std::string& sql) {
  std::map<std::string, std::string> out;
  static const std::regex kFrom(
      R"re((?:FROM|JOIN)\s+"?([A-Za-z_][A-Za-z0-9_]*)"?(?:\s+(?:AS\s+)?([A-Za-z_][A-Za-z0-9_]*))?)re",
      std::regex::icase);
  static const std::set<std::string> kKeywords = {
      "where",   "join",  "left", "inner",  "cross",  "on", "group", "order",  "limit", "union",
      "natural", "using", "set",  "values", "select", "as", "outer", "window", "having"};
  for (std::sregex_iterator it(sql.begin(), sql.end(), kFrom), end; it != end; ++it) {
    std::string table = (*it)[1];
    out[table] = table;
    std::string alias = (*it)[2];
    std::string lower = alias;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (!alias.empty() && !kKeywords.count(lower)) out[alias] = table;
  }
  return out;
}

std::vector<std::string> plan(sqlite3* db, const std::string& sql) {
  std::vector<std::string> lines;
  sqlite3_stmt* st = nullptr;
  std::string eqp = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(db, eqp.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in: " << sql;
    return lines;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
  }
  sqlite3_finalize(st);
  return lines;
}

// The growing table a plan line scans, or "" when it uses an index in a way that is bounded:
// a SEARCH, or an index scan of a statement with a LIMIT (a page of an ordered list).
std::string scanned_growing_table(const std::string& line, const std::string& sql) {
  static const std::regex kScan(R"(^SCAN ([A-Za-z_][A-Za-z0-9_]*)(.*)$)");
  static const std::regex kLimit(R"(\bLIMIT\b)", std::regex::icase);
  std::smatch m;
  if (!std::regex_match(line, m, kScan)) return "";
  auto names = aliases(sql);
  auto it = names.find(m[1]);
  std::string table = it == names.end() ? std::string(m[1]) : it->second;
  if (!kGrowingTables.count(table)) return "";
  bool with_index = std::string(m[2]).find("USING") != std::string::npos;
  if (with_index && std::regex_search(sql, kLimit)) return "";
  return table;
}

TEST(QueryPlan, BenchmarkCommandsReachGrowingTablesThroughIndexes) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  auto conn = app.pool().acquire();
  std::size_t seen = 0;
  for (const bench::BenchCommand& row : bench::bench_commands()) {
    std::string args = bench::fill_placeholders(row.args, *conn);
    SCOPED_TRACE(std::string(row.name) + " " + args);
    if (row.saves_file) app.host().queue_save_answer((app.dir() / "export.csv").string());
    std::vector<std::string> statements;
    {
      bench::SqlCapture capture;
      app::Answer a = app.answer(row.name, args);
      statements = capture.take();
      ASSERT_TRUE(a.ok) << a.body;
    }
    seen += statements.size();
    for (const std::string& sql : statements) {
      if (bench::is_transaction_control(sql)) continue;
      std::vector<std::string> lines = plan(conn->handle(), sql);
      for (const std::string& line : lines) {
        std::string table = scanned_growing_table(line, sql);
        if (table.empty() || kRequiredScans.count({row.name, table})) continue;
        std::string all;
        for (const auto& l : lines) all += "\n  " + l;
        ADD_FAILURE() << row.name << " scans " << table << " without an index:\n"
                      << sql << "\nplan:" << all;
      }
    }
  }
  EXPECT_GT(seen, bench::bench_commands().size()) << "the statements were captured";
}

// A patient search of three letters or more finds its matches through the trigram index; it
// must take them newest first from the index and stop at 250, not sort every match.
TEST(QueryPlan, PatientSearchStopsAtItsLimitWithoutSortingEveryMatch) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  auto conn = app.pool().acquire();
  std::string search = bench::fill_placeholders("{patientNamePart}", *conn);
  std::vector<std::string> statements;
  {
    bench::SqlCapture capture;
    Json list = app.invoke("list_patients", {{"search", search}});
    statements = capture.take();
    EXPECT_FALSE(list.empty());
  }
  ASSERT_FALSE(statements.empty());
  for (const std::string& sql : statements) {
    for (const std::string& line : plan(conn->handle(), sql)) {
      EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << line;
    }
  }
}

// The statements a command runs, with the plan of each ("\n  "-joined).
std::vector<std::pair<std::string, std::string>> planned_statements(TestApp& app,
                                                                    const std::string& command,
                                                                    const Json& args) {
  bench::install_sql_capture();
  auto conn = app.pool().acquire();
  std::vector<std::string> statements;
  {
    bench::SqlCapture capture;
    app.invoke(command, args);
    statements = capture.take();
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& sql : statements) {
    if (bench::is_transaction_control(sql)) continue;
    std::string all;
    for (const auto& l : plan(conn->handle(), sql)) all += "\n  " + l;
    out.emplace_back(sql, all);
  }
  return out;
}

// A search of the audit trails finds its candidates through the trail's trigram index, then
// reads only those events by key: it never walks the trail for a word, however rare.
TEST(QueryPlan, AnAuditSearchReadsTheEventsItsIndexFinds) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  const std::vector<std::pair<const char*, Json>> searches = {
      {"list_local_audit_events", {{"sourceModule", "reception"}, {"search", "cancel"}}},
      {"list_local_audit_events", {{"search", "zqxjv"}, {"page", 2}}},
      {"list_mirror_audit_events", {{"sourceModule", "pharmacy"}, {"search", "cancel"}}},
  };
  for (const auto& [command, args] : searches) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    std::size_t searches_run = 0;
    for (const auto& [sql, all] : planned_statements(app, command, args)) {
      // The full-text index's own reads of its tables are not the search's.
      if (sql.find("MATCH") == std::string::npos) continue;
      ++searches_run;
      EXPECT_NE(all.find("VIRTUAL TABLE"), std::string::npos) << sql << "\nplan:" << all;
      EXPECT_EQ(all.find("SCAN a"), std::string::npos) << sql << "\nplan:" << all;
      EXPECT_EQ(all.find("idx_audit_events"), std::string::npos) << sql << "\nplan:" << all;
      EXPECT_EQ(all.find("idx_mirror_audit"), std::string::npos) << sql << "\nplan:" << all;
    }
    EXPECT_EQ(searches_run, 2u) << "the count and the page";
  }
}

// The supplier directory reads each supplier's figures as they are kept, not its GRNs.
TEST(QueryPlan, TheSupplierDirectoryReadsNoGrnPaymentOrCredit) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  for (const Json& search : {Json(nullptr), Json("a")}) {
    auto statements = planned_statements(app, "list_suppliers_directory", {{"search", search}});
    ASSERT_FALSE(statements.empty());
    for (const auto& [sql, all] : statements) {
      auto names = aliases(sql);
      for (const auto& [alias, table] : names) {
        EXPECT_TRUE(table != "purchases" && table != "purchase_payments" &&
                    table != "supplier_credit_applications")
            << sql << "\nplan:" << all;
      }
    }
  }
}

// A product's detail reads its batches in stock through the in-stock index, so the emptied
// batches of past years cost nothing; they are read only when asked for.
TEST(QueryPlan, TheInventoryDetailReadsTheBatchesInStockOnly) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  std::string product = bench::fill_placeholders("{productId}", *app.pool().acquire());
  auto statements =
      planned_statements(app, "get_inventory_product_detail", {{"productId", product}});
  std::size_t batch_reads = 0;
  for (const auto& [sql, all] : statements) {
    if (sql.find("pi.batch_number") == std::string::npos) continue;
    ++batch_reads;
    // Either index of the batches by product, archive state and stock, on its in-stock entries.
    EXPECT_TRUE(all.find("idx_purchase_items_in_stock") != std::string::npos ||
                all.find("current_quantity>?") != std::string::npos)
        << sql << "\nplan:" << all;
  }
  EXPECT_EQ(batch_reads, 1u);
  Json all =
      app.invoke("get_inventory_product_detail", {{"productId", product}, {"includeEmpty", true}});
  Json in_stock = app.invoke("get_inventory_product_detail", {{"productId", product}});
  EXPECT_LT(in_stock["batches"].size(), all["batches"].size());
  EXPECT_EQ(in_stock["batches"].size() + in_stock["emptyBatchCount"].get<std::size_t>(),
            all["batches"].size());
}

// The inventory list's figures of a product's batches (stock, value, expiry) come from the index
// entries of its batches in stock alone: a read of each batch's row would cost a page of the
// table per batch, from a cold cache too.
TEST(QueryPlan, TheInventoryListReadsTheBatchesFromTheirIndexAlone) {
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  std::size_t lists = 0;
  for (const auto& [sql, all] :
       planned_statements(app, "list_inventory_products", {{"status", "all"}})) {
    if (sql.find("nearest_expiry") == std::string::npos) continue;
    ++lists;
    std::istringstream lines(all);
    std::size_t batch_reads = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("SEARCH b ") == std::string::npos) continue;
      ++batch_reads;
      EXPECT_NE(line.find("USING COVERING INDEX idx_purchase_items_in_stock"), std::string::npos)
          << line << "\nplan:" << all;
    }
    EXPECT_EQ(batch_reads, 6u) << all;
  }
  EXPECT_EQ(lists, 1u);
}

// The inventory report values the stock and watches the expiry of the batches in stock only: both
// of its reads go through the in-stock index, so the emptied batches of past years cost nothing.
TEST(QueryPlan, TheInventoryReportReadsTheBatchesInStockOnly) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  auto statements = planned_statements(app, "get_inventory_report_lite", Json::object());
  std::size_t batch_reads = 0;
  for (const auto& [sql, all] : statements) {
    if (sql.find("purchase_items") == std::string::npos) continue;
    ++batch_reads;
    EXPECT_NE(all.find("idx_purchase_items_in_stock"), std::string::npos)
        << sql << "\nplan:" << all;
    EXPECT_EQ(all.find("idx_purchase_items_product_stock"), std::string::npos)
        << sql << "\nplan:" << all;
  }
  EXPECT_EQ(batch_reads, 2u) << "the stock value and the expiry watch";
}

// The reception host's sync routes are no commands, but every client asks them every minute.
TEST(QueryPlan, TheSyncHostsChangeWindowsReadThroughIndexes) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  auto conn = app.pool().acquire();
  std::vector<std::string> statements;
  {
    bench::SqlCapture capture;
    std::string since =
        support::format_iso(std::chrono::system_clock::now() - std::chrono::hours(1));
    EXPECT_EQ(sync::serve_patients(app.pool(), since).status, 200);
    EXPECT_EQ(sync::serve_doctors(app.pool(), since).status, 200);
    statements = capture.take();
  }
  std::size_t windows = 0;
  for (const std::string& sql : statements) {
    std::vector<std::string> lines = plan(conn->handle(), sql);
    std::string all;
    for (const auto& l : lines) all += "\n  " + l;
    for (const std::string& line : lines) {
      EXPECT_EQ(scanned_growing_table(line, sql), "") << sql << "\nplan:" << all;
      EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql << "\nplan:" << all;
    }
    if (sql.find("COALESCE(updated_at, created_at) >") != std::string::npos) {
      ++windows;
      EXPECT_NE(all.find("_sync_change"), std::string::npos) << sql << "\nplan:" << all;
    }
  }
  EXPECT_EQ(windows, 2u);
}

// Every module's report feed is read by the reports computer every minute, a page at a time from
// its cursor: each dataset through the index on its change time, in that order, never sorted.
TEST(QueryPlan, TheReportFeedsReadThroughIndexes) {
  bench::install_sql_capture();
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  auto conn = app.pool().acquire();
  std::string since =
      support::format_iso(std::chrono::system_clock::now() - std::chrono::hours(24 * 400));
  std::string through = support::now_iso();
  std::vector<std::string> statements;
  {
    bench::SqlCapture capture;
    for (const char* module : {"reception", "pharmacy", "lab"}) {
      for (const store::FeedDataset& ds : store::feed_datasets(module)) {
        store::FeedRows rows = store::read_feed_rows(*conn, ds, since, through);
        EXPECT_TRUE(std::string(ds.name) == "lab_templates" || !rows.rows.empty()) << ds.name;
      }
    }
    bool more = false;
    store::audit_events_after(*conn, 1000, 5000, 8 << 20, more);
    EXPECT_TRUE(more);
    store::audit_event_id_at(*conn, 1000);
    statements = capture.take();
  }
  std::size_t windows = 0;
  for (const std::string& sql : statements) {
    std::vector<std::string> lines = plan(conn->handle(), sql);
    std::string all;
    for (const auto& l : lines) all += "\n  " + l;
    // The test catalogue stays small: it may be sorted.
    bool catalogue = sql.find("FROM lab_test_templates") != std::string::npos;
    for (const std::string& line : lines) {
      EXPECT_EQ(scanned_growing_table(line, sql), "") << sql << "\nplan:" << all;
      if (catalogue) continue;
      EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql << "\nplan:" << all;
    }
    if (sql.find("json_object") != std::string::npos && !catalogue) {
      ++windows;
      EXPECT_NE(all.find("idx_report_feed_"), std::string::npos) << sql << "\nplan:" << all;
    }
  }
  EXPECT_EQ(windows, 19u);
}

// What every answer carries of its counters and history, what a puller keeps and tells of a
// source's counters, the raise of counters told, an older build's numbers held (judged by a read
// of the counter and of the unique index of each column that holds numbers of its kind), and a
// document number drawn past one in use: each is read by its key. None of it may walk a table that
// grows with history.
TEST(QueryPlan, CountersCarriedToldKeptAndJudgedReadThroughKeys) {
  bench::install_sql_capture();
  TempDir dir;
  TestApp::Options opts;
  const auto file = dir.path() / "year.db";
  copy_small_clinic_db(file);
  opts.db_path = file;
  TestApp app(opts);
  auto conn = app.pool().acquire();
  const auto now = std::chrono::system_clock::now();
  // Numbers of every kind that no counter has passed, none held: each is looked for.
  sync::CountersTold held{{}, {}, "100.101.1.4"};
  held.held.push_back(store::mrn_text(store::counter_next(*conn, store::kMrnCounterKey) + 5));
  for (const char* prefix : store::kDocumentPrefixes) {
    held.held.push_back(std::string(prefix) + "/2099/01/0005");
  }
  sync::CountersTold told{{}, {}, "100.101.1.4"};
  for (const char* prefix : store::kDocumentPrefixes) {
    told.counters.push_back(std::string(prefix) + "-209902:7");
  }
  std::vector<std::string> statements;
  {
    bench::SqlCapture capture;
    ::testing::internal::CaptureStderr();
    sync::keep_counters_told(app.pool(), held, "Report feed");
    sync::keep_counters_told(app.pool(), told, "Report feed");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("told counter XRAY-209901 at 6"), std::string::npos) << err;
    const std::vector<store::CounterValue> carried = store::counters_carried(*conn, now);
    EXPECT_FALSE(carried.empty());
    store::keep_source_counters(*conn, "pharmacy", carried);
    store::keep_source_counters(*conn, "pharmacy", carried);
    EXPECT_FALSE(store::source_counters_to_tell(*conn, "pharmacy", now).empty());
    store::history_id(*conn);
    store::next_document_number(*conn, "RPN");
    statements = capture.take();
  }
  std::size_t held_reads = 0;
  for (const std::string& sql : statements) {
    if (bench::is_transaction_control(sql)) continue;
    std::vector<std::string> lines = plan(conn->handle(), sql);
    std::string all;
    for (const auto& l : lines) all += "\n  " + l;
    for (const std::string& line : lines) {
      EXPECT_EQ(scanned_growing_table(line, sql), "") << sql << "\nplan:" << all;
      for (const char* table : {"SCAN counters", "SCAN source_counters"}) {
        EXPECT_EQ(line.rfind(table, 0), std::string::npos) << sql << "\nplan:" << all;
      }
      EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql << "\nplan:" << all;
    }
    if (sql.rfind("SELECT 1 FROM", 0) == 0) {
      ++held_reads;
      EXPECT_NE(all.find("USING COVERING INDEX sqlite_autoindex_"), std::string::npos)
          << sql << "\nplan:" << all;
    }
  }
  // The MRN's patients, RPN's three tables, and one table for each of the other seven prefixes;
  // then RPN's three for the number drawn.
  EXPECT_EQ(held_reads, 14u);
}

TEST(QueryPlan, EveryListSearchAndReportCommandIsInTheBenchmarkTable) {
  TestApp app;
  std::set<std::string> benched;
  for (const auto& row : bench::bench_commands()) benched.insert(row.name);
  static const std::regex kReads(R"(^(list_|search_|find_)|report|_history|^export_)");
  for (const auto& [name, entry] : app.app().registry().commands()) {
    if (!std::regex_search(name, kReads) || benched.count(name) || kNotReadingHistory.count(name)) {
      continue;
    }
    ADD_FAILURE() << name
                  << " reads like a list, search or report: add it to bench/bench_commands.cpp "
                     "(or, when it reads no table that grows with history, to "
                     "kNotReadingHistory here with the reason)";
  }
}

// A dispatch log naming its patient by a typed name and phone finds the patient on file through
// the phone's index, however large the register.
TEST(QueryPlan, TheDispatchLogFindsItsTypedPatientThroughThePhonesIndex) {
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  std::string phone = app.pool().acquire()->scalar("SELECT phone FROM patients LIMIT 1").as_text();
  Json input = {{"orderType", "SPECIAL_PATIENT_ORDER"},
                {"communicationMode", "PHONE_CALL"},
                {"informedByUserId", "single-user"},
                {"isSpecialItem", true},
                {"supplierName", "City Pharma"},
                {"patientName", "Nobody Of That Name"},
                {"patientPhone", phone},
                {"registerPatient", true}};
  std::size_t patient_reads = 0;
  for (const auto& [sql, all] :
       planned_statements(app, "log_supplier_dispatch", {{"input", input}})) {
    if (sql.find("FROM patients p WHERE p.phone") == std::string::npos) continue;
    ++patient_reads;
    EXPECT_NE(all.find("USING INDEX idx_patients_phone"), std::string::npos) << sql << all;
  }
  EXPECT_EQ(patient_reads, 1u);
}

TEST(QueryPlan, TheCheckSeesAFullScanAndAcceptsAnIndexedPage) {
  TestApp app;
  auto conn = app.pool().acquire();
  auto first_scan = [&](const std::string& sql) {
    for (const std::string& line : plan(conn->handle(), sql)) {
      std::string t = scanned_growing_table(line, sql);
      if (!t.empty()) return t;
    }
    return std::string();
  };
  EXPECT_EQ(first_scan("SELECT * FROM patients p WHERE p.name LIKE '%ab%' LIMIT 250"), "patients");
  EXPECT_EQ(first_scan("SELECT COUNT(*) FROM sale_items"), "sale_items");
  EXPECT_EQ(first_scan("SELECT v.id FROM op_visits AS v JOIN patients p ON p.id = v.patient_id "
                       "WHERE v.status = 'open'"),
            "op_visits");
  EXPECT_EQ(first_scan("SELECT * FROM op_visits ORDER BY visit_date DESC LIMIT 250"), "");
  EXPECT_EQ(first_scan("SELECT * FROM op_visits WHERE patient_id = 'x'"), "");
  EXPECT_EQ(first_scan("SELECT * FROM products"), "");
}

}  // namespace
}  // namespace kalvix::testing
