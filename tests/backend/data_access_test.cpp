// The data layer's seams: numbers drawn inside a caller's transaction, pool slots kept across
// move-assignment, SQLite's codes on errors, strict number reads, the private data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "db/database.h"
#include "store/document_numbers.h"
#include "test_app.h"

using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace db = kalvix::db;

namespace {

TEST(DataAccess, DocumentNumberDrawnInsideTheCallersTransaction) {
  TestApp app;
  auto conn = app.pool().acquire();
  {
    db::Transaction tx(*conn);
    // Before, this borrowed a second connection and waited out the 5 s busy timeout for the lock
    // this one holds: well short of that, however busy the machine.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(kalvix::store::next_document_number(*conn, "GRN").substr(0, 4), "GRN/");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    // Rolled back with its document: the number is given back.
  }
  std::string first = kalvix::store::next_document_number(app.pool(), "GRN");
  EXPECT_EQ(first.substr(first.size() - 4), "0001");
  {
    db::Transaction tx(*conn);
    std::string second = kalvix::store::next_document_number(*conn, "GRN");
    tx.commit();
    EXPECT_EQ(second.substr(second.size() - 4), "0002");
  }
}

TEST(DataAccess, MoveAssignmentReturnsTheHeldConnection) {
  TempDir dir;
  db::Pool::Settings settings;
  settings.max_connections = 2;
  settings.acquire_timeout = std::chrono::milliseconds(300);
  auto pool = db::Pool::open(dir.path() / "p.db", settings);
  {
    auto a = pool->acquire();
    a = pool->acquire();  // the first connection must go back, not be lost
    auto b = pool->acquire();
  }
  auto c = pool->acquire();
  auto d = pool->acquire();
  SUCCEED();
}

TEST(DataAccess, ErrorsCarrySQLiteCodes) {
  TestApp app;
  auto conn = app.pool().acquire();
  conn->execute("INSERT INTO counters (counter_key, next_value) VALUES ('k', 1)");
  try {
    conn->execute("INSERT INTO counters (counter_key, next_value) VALUES ('k', 2)");
    FAIL() << "a duplicate key was accepted";
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.is_unique_violation());
    EXPECT_FALSE(e.is_busy());
    // The user still reads SQLite's own words.
    EXPECT_STREQ(e.what(), "UNIQUE constraint failed: counters.counter_key");
  }
  try {
    conn->execute("INSERT INTO patients (id) VALUES (NULL)");
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.is_constraint());
    EXPECT_FALSE(e.is_unique_violation());
  }

  // A second writer while the first holds the write lock fails as busy.
  db::Transaction tx(*conn);
  conn->execute("UPDATE counters SET next_value = 3 WHERE counter_key = 'k'");
  db::Connection::Options opts;
  opts.busy_timeout = std::chrono::milliseconds(50);
  db::Connection other(app.db_path(), opts);
  try {
    other.exec_script("BEGIN IMMEDIATE");
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.is_busy()) << e.code();
  }
}

TEST(DataAccess, NumbersAreReadStrictly) {
  struct Case {
    db::Value value;
    bool int_ok;
    std::int64_t as_int;
    bool real_ok;
    double as_real;
  };
  const Case cases[] = {
      {db::Value(42), true, 42, true, 42.0},     {db::Value(2.75), true, 2, true, 2.75},
      {db::Value("17"), true, 17, true, 17.0},   {db::Value(" 12.0 "), true, 12, true, 12.0},
      {db::Value("12.5"), false, 0, true, 12.5}, {db::Value("-3"), true, -3, true, -3.0},
      {db::Value(""), false, 0, false, 0},       {db::Value("abc"), false, 0, false, 0},
      {db::Value("12abc"), false, 0, false, 0},  {db::Value("nan"), false, 0, false, 0},
      {db::Value(nullptr), true, 0, true, 0},    {db::Value(db::Blob{1, 2}), false, 0, false, 0},
  };
  for (const auto& c : cases) {
    std::string shown = c.value.is_blob() ? "<blob>" : c.value.as_text();
    if (c.int_ok) {
      EXPECT_EQ(c.value.as_int(), c.as_int) << shown;
    } else {
      EXPECT_THROW(c.value.as_int(), db::DbError) << shown;
    }
    if (c.real_ok) {
      EXPECT_DOUBLE_EQ(c.value.as_real(), c.as_real) << shown;
    } else {
      EXPECT_THROW(c.value.as_real(), db::DbError) << shown;
    }
  }
}

// Lists fill their records from rows read in place; every reading must give what the same
// reading of a copied Value gives, refusals included.
TEST(DataAccess, RowsReadInPlaceReadAsValuesDo) {
  TestApp app;
  auto conn = app.pool().acquire();
  conn->execute("CREATE TEMP TABLE vals (n INTEGER PRIMARY KEY, v)");  // v keeps each type
  const db::Value values[] = {db::Value(42),      db::Value(-7),
                              db::Value(2.75),    db::Value(1.0),
                              db::Value(0.1),     db::Value(1e20),
                              db::Value("17"),    db::Value(" 12.0 "),
                              db::Value("12.5"),  db::Value(""),
                              db::Value("abc"),   db::Value("Śarmā 日本"),
                              db::Value(nullptr), db::Value(db::Blob{'h', 'i'})};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    conn->execute("INSERT INTO vals (n, v) VALUES (?1, ?2)",
                  {static_cast<std::int64_t>(i), values[i]});
  }
  // The outcome of one reading as text: its value, or the refusal's text.
  auto outcome = [](auto&& read) -> std::string {
    try {
      return "ok " + read();
    } catch (const db::DbError& e) {
      return std::string("refused ") + e.what();
    }
  };
  auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("none"); };
  auto opt_text = [](const std::optional<std::string>& v) { return v ? *v : std::string("none"); };
  const auto rows = conn->fetch_all("SELECT v FROM vals ORDER BY n");
  std::size_t n = 0;
  std::string reused = "a text longer than the small-string buffer, to be overwritten";
  std::optional<std::string> reused_opt = reused;
  conn->for_each("SELECT v FROM vals ORDER BY n", {}, [&](const db::RowView& r) {
    const db::Value& v = rows.at(n)[0];
    SCOPED_TRACE(n);
    EXPECT_EQ(outcome([&] { return std::to_string(r.as_int(0)); }),
              outcome([&] { return std::to_string(v.as_int()); }));
    EXPECT_EQ(outcome([&] { return std::to_string(r.as_real(0)); }),
              outcome([&] { return std::to_string(v.as_real()); }));
    EXPECT_EQ(outcome([&] { return opt(r.opt_int(0)); }),
              outcome([&] { return opt(v.opt_int()); }));
    EXPECT_EQ(outcome([&] { return opt(r.opt_real(0)); }),
              outcome([&] { return opt(v.opt_real()); }));
    r.text_into(0, reused);
    EXPECT_EQ(reused, v.as_text());
    r.opt_text_into(0, reused_opt);
    EXPECT_EQ(opt_text(reused_opt), opt_text(v.opt_text()));
    ++n;
  });
  EXPECT_EQ(n, std::size(values));
}

TEST(DataAccess, DataFolderIsOwnerOnly) {
  TestApp app;
  ASSERT_FALSE(std::filesystem::exists(app.data_dir()));
  auto dir = app.app().app_data_dir();
  ASSERT_TRUE(dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
