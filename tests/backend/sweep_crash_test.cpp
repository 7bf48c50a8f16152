// Crash sweep: the real program (`kalvix-lite --serve`) takes a realistic stream of every area's
// writes from several clients at once and is killed with SIGKILL at a random moment; it is then
// started again on the same file, which must pass every invariant, and every write it had
// answered "ok" before the kill must still be there.
//
// Short form (CI): 50 cycles. Long form: KALVIX_CRASH_CYCLES=1000 (and KALVIX_SWEEP_SEED=N to
// repeat a run) with `build/kalvix-tests --gtest_filter='CrashSweep.*'`; KALVIX_SWEEP_PROGRAM
// names another build of kalvix-lite to drive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "clinic_stream.h"
#include "invariants.h"
#include "served_program.h"
#include "sweep_settings.h"
#include "test_app.h"

namespace {

using kalvix::sweeps::CheckReport;
using kalvix::sweeps::ClinicStream;
using kalvix::sweeps::ServedProgram;
using kalvix::sweeps::StepOutcome;
using kalvix::sweeps::Witness;

struct Tally {
  std::atomic<std::int64_t> ok{0}, refused{0}, in_flight{0};
  std::mutex mu;
  std::vector<std::string> bad_refusals;         // texts that are not sentences
  std::map<std::string, std::int64_t> busy;      // commands refused as "database is locked"
  std::map<std::string, std::int64_t> refusals;  // command and text, for KALVIX_SWEEP_VERBOSE
};

// Runs one client's stream until the program stops answering.
void drive(ClinicStream& stream, const kalvix::sweeps::Transport& send, std::atomic<bool>& stop,
           Tally& tally) {
  while (!stop) {
    StepOutcome o;
    try {
      o = stream.step(send);
    } catch (const std::exception&) {
      // The program went away under this request: its outcome is unknown, and the checker and
      // the witnesses decide whether it was whole.
      ++tally.in_flight;
      return;
    }
    if (o.command.empty()) continue;
    if (o.ok) {
      ++tally.ok;
      continue;
    }
    ++tally.refused;
    std::lock_guard lock(tally.mu);
    if (!kalvix::sweeps::is_user_sentence(o.error)) {
      tally.bad_refusals.push_back(o.command + ": " + o.error.substr(0, 300));
    }
    if (o.error.find("database is locked") != std::string::npos) ++tally.busy[o.command];
    ++tally.refusals[o.command + ": " + o.error.substr(0, 120)];
  }
}

std::int64_t count_of(kalvix::db::Connection& conn, const Witness& w) {
  kalvix::db::Params params;
  for (const auto& p : w.params) params.emplace_back(p);
  return conn.scalar(w.sql, params).as_int();
}

}  // namespace

TEST(CrashSweep, KilledAtRandomMomentsLosesNothingAnsweredAndLeavesNoHalfWrite) {
  const int cycles = kalvix::sweeps::setting("KALVIX_CRASH_CYCLES", 50);
  const std::uint64_t seed = kalvix::sweeps::seed();
  const int clients = 3;
  std::mt19937_64 rng(seed);
  // KALVIX_SWEEP_PROGRAM runs the sweep on another build of the program.
  const char* other = std::getenv("KALVIX_SWEEP_PROGRAM");
  const std::filesystem::path binary = other && *other ? other : KALVIX_LITE_BIN;
  kalvix::testing::TempDir tmp;
  const auto db_path = tmp.path() / "kalvix-lite.db";
  const auto home = tmp.path() / "home";

  std::vector<std::unique_ptr<ClinicStream>> streams;
  for (int i = 0; i < clients; ++i) {
    streams.push_back(std::make_unique<ClinicStream>(seed * 31 + i, "c" + std::to_string(i)));
  }
  std::vector<std::size_t> checked(clients, 0), backups_checked(clients, 0);
  Tally tally;
  std::int64_t witnesses_checked = 0, backups_verified = 0;
  std::set<std::string> listed_verified;

  for (int cycle = 0; cycle <= cycles; ++cycle) {
    // Start (or start again after the kill): opening the file recovers what the kill left.
    std::unique_ptr<ServedProgram> program;
    try {
      program = std::make_unique<ServedProgram>(binary, db_path, home);
    } catch (const std::exception& e) {
      FAIL() << "cycle " << cycle << ": the program did not start again: " << e.what();
    }

    if (cycle > 0) {
      kalvix::db::Connection::Options o;
      o.create = false;
      kalvix::db::Connection conn(db_path, o);
      const CheckReport report = kalvix::sweeps::check_invariants(conn);
      ASSERT_TRUE(report.clean()) << "cycle " << cycle << " (seed " << seed << "):\n"
                                  << report.text();
      // What was answered "ok" is there: every witness since the last check, and now and then
      // all of them.
      const bool all = cycle % 25 == 0 || cycle == cycles;
      for (int i = 0; i < clients; ++i) {
        const auto& ws = streams[i]->witnesses();
        for (std::size_t k = all ? 0 : checked[i]; k < ws.size(); ++k) {
          ASSERT_GE(count_of(conn, ws[k]), ws[k].at_least)
              << "cycle " << cycle << " (seed " << seed << "): lost after the kill: " << ws[k].what
              << "\n"
              << ws[k].sql << " " << (ws[k].params.empty() ? "" : ws[k].params[0]);
          ++witnesses_checked;
        }
        checked[i] = ws.size();
        const auto& bs = streams[i]->backups();
        for (std::size_t k = backups_checked[i]; k < bs.size(); ++k) {
          kalvix::db::Connection::Options ro;
          ro.create = false;
          ro.wal = false;
          kalvix::db::Connection backup(bs[k], ro);
          EXPECT_EQ(backup.scalar("PRAGMA integrity_check").as_text(), "ok") << bs[k];
          ++backups_verified;
        }
        backups_checked[i] = bs.size();
      }
    }
    if (cycle > 0 && cycle % 10 == 0) {
      // A backup the kill cut short is never offered: every listed one is a whole database.
      const auto listed = program->client()("list_database_backups", "{}");
      ASSERT_TRUE(listed.ok) << listed.body;
      for (const auto& b : kalvix::sweeps::Json::parse(listed.body)) {
        if (!listed_verified.insert(b["path"].get<std::string>()).second) continue;
        kalvix::db::Connection::Options ro;
        ro.create = false;
        ro.wal = false;
        kalvix::db::Connection backup(b["path"].get<std::string>(), ro);
        EXPECT_EQ(backup.scalar("PRAGMA integrity_check").as_text(), "ok") << b["path"];
        ++backups_verified;
      }
    }
    if (cycle == cycles) break;

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back(
          [&, i, send = program->client()] { drive(*streams[i], send, stop, tally); });
    }
    // The first cycles run longer so that the clinic has patients, stock and bills to work on.
    const int ms = cycle < 3 ? 1500 : std::uniform_int_distribution<int>(5, 700)(rng);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const bool alive = program->running();
    program->kill_now();
    stop = true;
    for (auto& t : threads) t.join();
    ASSERT_TRUE(alive) << "cycle " << cycle << ": the program ended on its own (seed " << seed
                       << ")";
  }

  std::lock_guard lock(tally.mu);
  EXPECT_TRUE(tally.bad_refusals.empty()) << "refusals that are not sentences:\n"
                                          << ::testing::PrintToString(tally.bad_refusals);
  std::string busy;
  for (const auto& [name, n] : tally.busy) busy += " " + name + "=" + std::to_string(n);
  EXPECT_TRUE(tally.busy.empty()) << "writes refused as busy:" << busy;
  std::printf(
      "crash sweep: seed %llu, %d cycles, %lld writes answered ok, %lld refused, %lld in flight "
      "at a kill, %lld witnesses checked, %lld backups verified\n",
      static_cast<unsigned long long>(seed), cycles, static_cast<long long>(tally.ok.load()),
      static_cast<long long>(tally.refused.load()), static_cast<long long>(tally.in_flight.load()),
      static_cast<long long>(witnesses_checked), static_cast<long long>(backups_verified));
  if (std::getenv("KALVIX_SWEEP_VERBOSE")) {
    for (const auto& [text, n] : tally.refusals)
      std::printf("  %5lld  %s\n", static_cast<long long>(n), text.c_str());
  }
  EXPECT_GT(tally.ok.load(), cycles);
}

// The two big imports write hundreds of rows in one transaction each: killed halfway, the file
// holds all of an import or none of it, and an import answered "ok" is there whole.
TEST(CrashSweep, AnImportKilledHalfwayLeavesAllOfItOrNone) {
  const int cycles = kalvix::sweeps::setting("KALVIX_CRASH_IMPORT_CYCLES", 8);
  const std::uint64_t seed = kalvix::sweeps::seed();
  std::mt19937_64 rng(seed);
  const char* other = std::getenv("KALVIX_SWEEP_PROGRAM");
  const std::filesystem::path binary = other && *other ? other : KALVIX_LITE_BIN;
  constexpr int kRows = 400;
  // Long enough for both imports to finish now and then, so a kill lands before, inside and
  // after each of them.
  const int kill_window_ms = kalvix::sweeps::setting("KALVIX_CRASH_IMPORT_WINDOW_MS", 800);
  kalvix::sweeps::Json stock = kalvix::sweeps::Json::array();
  kalvix::sweeps::Json history = kalvix::sweeps::Json::array();
  for (int i = 0; i < kRows; ++i) {
    stock.push_back({{"sourceRowNumber", i + 2},
                     {"productName", "Opening item " + std::to_string(i)},
                     {"batchNumber", "OB" + std::to_string(i)},
                     {"expiryDate", "2028-06-30"},
                     {"quantity", std::to_string(10 + i % 50)},
                     {"purchasePrice", "12.5"},
                     {"mrp", "20"}});
    history.push_back({{"invoiceNumber", "OLD-" + std::to_string(i)},
                       {"invoiceDate", "2025-01-15"},
                       {"patientName", "Walk-in"},
                       {"paymentMethod", "Cash"},
                       {"totalAmount", 110},
                       {"items", kalvix::sweeps::Json::array({{{"productName", "Old syrup"},
                                                               {"quantity", 1},
                                                               {"amount", 110},
                                                               {"gstAmount", 10}}})}});
  }
  const std::string stock_args =
      kalvix::sweeps::Json{{"input", {{"sourceFileName", "stock.csv"}, {"rows", stock}}}}.dump();
  const std::string history_args = kalvix::sweeps::Json{{"input", {{"invoices", history}}}}.dump();

  int stock_whole = 0, bills_whole = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    kalvix::testing::TempDir tmp;
    const auto db_path = tmp.path() / "kalvix-lite.db";
    std::atomic<int> acked{0};
    {
      ServedProgram program(binary, db_path, tmp.path() / "home");
      std::thread client([&, send = program.client()] {
        try {
          if (send("import_opening_stock_csv", stock_args).ok) acked = 1;
          if (send("import_legacy_sales_history", history_args).ok) acked = 2;
        } catch (const std::exception&) {
          // Killed under the request.
        }
      });
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(0, kill_window_ms)(rng)));
      program.kill_now();
      client.join();
    }
    ServedProgram again(binary, db_path, tmp.path() / "home");
    kalvix::db::Connection::Options o;
    o.create = false;
    kalvix::db::Connection conn(db_path, o);
    const CheckReport report = kalvix::sweeps::check_invariants(conn);
    ASSERT_TRUE(report.clean()) << "cycle " << cycle << " (seed " << seed << "):\n"
                                << report.text();
    // The opening stock's batches, by their products: the history import adds batches of its
    // own for its lines, one for each "HIST-" number, which is taken from the start of the bill's
    // id (its time, to about a minute), so usually one and now and then two.
    const std::int64_t stock_batches =
        conn.scalar(
                "SELECT COUNT(*) FROM purchase_items WHERE product_id IN (SELECT id FROM products "
                "WHERE name LIKE 'Opening item %')")
            .as_int();
    const auto bills =
        conn.scalar("SELECT COUNT(*) FROM sales WHERE is_legacy_import = 1").as_int();
    EXPECT_TRUE(stock_batches == 0 || stock_batches == kRows) << stock_batches;
    EXPECT_TRUE(bills == 0 || bills == kRows) << bills;
    if (acked >= 1) EXPECT_EQ(stock_batches, kRows);
    if (acked >= 2) EXPECT_EQ(bills, kRows);
    stock_whole += stock_batches == kRows;
    bills_whole += bills == kRows;
  }
  std::printf(
      "import crash sweep: seed %llu, %d cycles, opening stock whole after %d, sales history "
      "whole after %d, none of either after the rest\n",
      static_cast<unsigned long long>(seed), cycles, stock_whole, bills_whole);
}
