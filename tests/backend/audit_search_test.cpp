// The free-text search of the audit trails goes through a trigram index of the searched texts.
// Whatever path a search takes, its matches, their order and the total must be those of a walk
// of the whole trail with the search's LIKE, as the trail was always searched: on a generated
// year of history, on mirrored trails, and on texts in other scripts, with wildcards, quotes and
// searches too short for the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "clinic_db.h"
#include "db/migrate.h"
#include "store/audit_search_build.h"
#include "store/audit_trail.h"
#include "test_app.h"

namespace kalvix::testing {
namespace {

using Strings = std::vector<std::string>;

struct Match {
  std::string id;
  std::string module;
};

// Every event of a trail that the search's LIKE keeps, in the trail's order (the reference).
std::vector<Match> walk_whole_trail(db::Connection& conn, bool mirror, const std::string& search) {
  std::string sql =
      std::string("SELECT id, source_module FROM ") +
      (mirror ? "report_mirror_audit_events" : "audit_events") +
      " WHERE record_id LIKE ?1 OR COALESCE(reason, '') LIKE ?1 OR COALESCE(actor, '') LIKE ?1 "
      "OR COALESCE(after_json, '') LIKE ?1 ORDER BY " +
      (mirror ? "happened_at DESC, source_seq DESC" : "seq DESC");
  std::vector<Match> out;
  conn.for_each(sql, {"%" + search + "%"}, [&](const db::RowView& r) {
    out.push_back({std::string(r.text(0)), std::string(r.text(1))});
  });
  return out;
}

Strings ids(const Json& events) {
  Strings out;
  for (const auto& e : events) out.push_back(e["id"].get<std::string>());
  return out;
}

struct Page {
  Strings ids;
  std::int64_t total = 0;
  bool capped = false;
};

// One page of a search: {search, page, limit, sourceModule?} as the commands take them.
using Search = std::function<Page(const Json& args)>;

// Each search, alone and with each module, on the first page and a later one: the page and
// total against the reference walk.
void expect_same_as_walk(db::Connection& conn, bool mirror, const Search& search_page,
                         const Strings& searches, std::size_t* searches_with_matches = nullptr) {
  const char* command = mirror ? "list_mirror_audit_events" : "list_local_audit_events";
  const std::int64_t ahead = store::kAuditCountAhead;
  for (const std::string& search : searches) {
    std::vector<Match> all = walk_whole_trail(conn, mirror, search);
    if (!all.empty() && searches_with_matches) ++*searches_with_matches;
    for (const char* module : {"", "reception", "pharmacy", "lab"}) {
      std::vector<Match> kept;
      for (const Match& m : all) {
        if (*module == '\0' || m.module == module) kept.push_back(m);
      }
      for (std::int64_t page : {1, 3}) {
        SCOPED_TRACE(std::string(command) + " search \"" + search + "\" module \"" + module +
                     "\" page " + std::to_string(page));
        const std::int64_t limit = 50;
        const std::int64_t offset = (page - 1) * limit;
        Json args = {{"search", search}, {"page", page}, {"limit", limit}};
        if (*module != '\0') args["sourceModule"] = module;
        Page got = search_page(args);
        Strings expected;
        for (std::int64_t i = offset; i < offset + limit && i < std::int64_t(kept.size()); ++i) {
          expected.push_back(kept[i].id);
        }
        EXPECT_EQ(got.ids, expected);
        const std::int64_t n = static_cast<std::int64_t>(kept.size());
        EXPECT_EQ(got.total, std::min(n, offset + ahead));
        EXPECT_EQ(got.capped, n > offset + ahead);
      }
    }
  }
}

// The same through the command registry.
void expect_same_as_walk(TestApp& app, bool mirror, const Strings& searches,
                         std::size_t* searches_with_matches = nullptr) {
  const char* command = mirror ? "list_mirror_audit_events" : "list_local_audit_events";
  auto conn = app.pool().acquire();
  expect_same_as_walk(
      *conn, mirror,
      [&](const Json& args) {
        Json answer = app.invoke(command, args);
        return Page{ids(answer["events"]), answer["total"].get<std::int64_t>(),
                    answer.value("totalCapped", false)};
      },
      searches, searches_with_matches);
}

// The same through the trail's reader on a connection of its own.
void expect_same_as_walk(db::Connection& conn, bool mirror, const Strings& searches) {
  expect_same_as_walk(
      conn, mirror,
      [&](const Json& args) {
        store::AuditFilter f;
        f.search_pattern = "%" + args["search"].get<std::string>() + "%";
        if (args.contains("sourceModule")) f.source_module = args["sourceModule"];
        f.limit = args["limit"];
        f.offset = (args["page"].get<std::int64_t>() - 1) * f.limit;
        Page page;
        store::AuditTotal total = store::list_audit_events(
            conn, mirror ? store::AuditTrail::kMirror : store::AuditTrail::kLocal, f,
            [&](const db::RowView& r) { page.ids.emplace_back(r.text(0)); });
        page.total = total.count;
        page.capped = total.capped;
        return page;
      },
      searches);
}

// The generated year's newest `events` events, with the columns the trails are filled from, and
// its newest bill and patient (what the searches are made of), copied into a file of their own in
// `folder` for a connection to attach. The shared year is only read, on a read-only connection
// of its own: attached to a connection that writes, it would be locked by that connection's
// write transactions (an immediate one locks every attached file) and the other test processes
// that read it would wait on this one.
std::filesystem::path year_extract(const std::filesystem::path& folder, std::int64_t events) {
  db::Connection::Options read_only;
  read_only.read_only = true;
  read_only.create = false;
  db::Connection year(small_clinic_db(), read_only);
  const std::filesystem::path path = folder / "year.db";
  db::Connection::Options plain;
  plain.wal = false;
  db::Connection extract(path, plain);
  extract.exec_script(
      "CREATE TABLE audit_events (seq INTEGER PRIMARY KEY, id TEXT NOT NULL, happened_at TEXT "
      "NOT NULL, actor TEXT, action TEXT NOT NULL, entity TEXT NOT NULL, record_id TEXT NOT NULL, "
      "reason TEXT, before_json TEXT, after_json TEXT, source_module TEXT NOT NULL);"
      "CREATE TABLE sales (bill_number TEXT NOT NULL, bill_date TEXT NOT NULL);"
      "CREATE TABLE patients (name TEXT NOT NULL, created_at TEXT NOT NULL);");
  db::Transaction tx(extract);
  // The columns of `table` that its `rows` (the end of a query on it) hold.
  const auto copy = [&](const std::string& table, const std::string& columns,
                        const std::string& rows, const db::Params& params) {
    const int count = 1 + static_cast<int>(std::count(columns.begin(), columns.end(), ','));
    std::string marks;
    for (int i = 1; i <= count; ++i) marks += (i > 1 ? ", ?" : "?") + std::to_string(i);
    db::Statement into(extract,
                       "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
    year.for_each("SELECT " + columns + " FROM " + table + " " + rows, params,
                  [&](const db::RowView& r) {
                    for (int i = 0; i < count; ++i) into.bind(i + 1, r.value(i));
                    into.step();
                    into.reset();
                  });
  };
  copy("audit_events",
       "seq, id, happened_at, actor, action, entity, record_id, reason, before_json, after_json, "
       "source_module",
       "WHERE seq > (SELECT MAX(seq) FROM audit_events) - ?1", {events});
  copy("sales", "bill_number, bill_date", "ORDER BY bill_date DESC LIMIT 1", {});
  copy("patients", "name, created_at", "ORDER BY created_at DESC LIMIT 1", {});
  tx.commit();
  return path;
}

// Words of the generated year: common ones (in any letter case), a rare one (the newest bill's
// number), one of no event, two letters (too short for the index) and wildcards.
Strings year_searches(db::Connection& conn, const std::string& schema = "main") {
  std::string bill =
      conn.scalar("SELECT bill_number FROM " + schema + ".sales ORDER BY bill_date DESC LIMIT 1")
          .as_text();
  std::string patient = conn.scalar("SELECT substr(name, 1, 5) FROM " + schema +
                                    ".patients ORDER BY created_at DESC LIMIT 1")
                            .as_text();
  return {"cancel", "PAID", "Sharma", bill, patient, "zqxjv", "ra", "Sh_rma", "pa%id", "cash"};
}

TEST(AuditSearch, TheLocalTrailOfAYearFindsWhatAWalkOfTheWholeTrailFinds) {
  TestApp::Options opts;
  opts.db_path = small_clinic_db();
  TestApp app(opts);
  Strings searches = year_searches(*app.pool().acquire());
  std::size_t with_matches = 0;
  expect_same_as_walk(app, false, searches, &with_matches);
  EXPECT_GE(with_matches, 6u) << "the searches find events of the year";
}

TEST(AuditSearch, AMirroredTrailFindsWhatAWalkOfTheWholeTrailFinds) {
  // The newest sixty thousand events of the year, mirrored from their three computers, and a few
  // that happened at the same instant on two of them (ordered by their source seq).
  TestApp app;
  Strings searches;
  {
    auto conn = app.pool().acquire();
    conn->execute("ATTACH DATABASE ?1 AS year", {year_extract(app.dir(), 60000).string()});
    conn->execute(
        "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
        "happened_at, actor, action, entity, record_id, reason, before_json, after_json) "
        "SELECT id, source_module, source_module || '-desk', seq, happened_at, actor, action, "
        "entity, record_id, reason, before_json, after_json FROM year.audit_events "
        "WHERE seq > (SELECT MAX(seq) FROM year.audit_events) - 60000");
    searches = year_searches(*conn, "year");
    conn->execute("DETACH DATABASE year");
    for (int i = 0; i < 6; ++i) {
      conn->execute(
          "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, "
          "source_seq, happened_at, action, entity, record_id, reason) VALUES (?1, ?2, 'x', ?3, "
          "'2099-01-01T00:00:00.000Z', 'void', 'sales', 'r', 'cancelled twice')",
          {"tie" + std::to_string(i), i % 2 ? "pharmacy" : "reception", 10 - (i * 7) % 6});
    }
  }
  expect_same_as_walk(app, true, searches);
}

// Texts in other scripts and with the characters a search treats specially. LIKE ignores the
// letter case of ASCII letters only, and the index folds more widely: the search must keep only
// what LIKE keeps.
TEST(AuditSearch, OtherScriptsWildcardsQuotesAndShortTextsMatchAsLikeDoes) {
  TestApp app;
  const Strings texts = {R"({"name":"रमेश कुमार"})",       R"({"name":"Müller"})",
                         R"({"name":"MÜLLER"})",         R"({"name":"ஸ்ரீனிவாசன்"})",
                         R"({"note":"café au lait"})",   R"({"note":"CAFÉ"})",
                         R"({"note":"he said \"hi\""})", R"({"note":"50% off_today"})",
                         R"({"note":"कुमारी"})",          R"({"name":"Ramesh Kumar"})"};
  const Strings entities = {"patients", "sales", "lab_reports", "widgets"};
  {
    auto conn = app.pool().acquire();
    conn->execute("DELETE FROM audit_events");
    for (int round = 0; round < 30; ++round) {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        conn->execute(
            "INSERT INTO audit_events (happened_at, actor, action, entity, record_id, reason, "
            "after_json) VALUES (?1, ?2, 'insert', ?3, ?4, ?5, ?6)",
            {"2026-03-01T08:00:00.000Z", i % 3 ? db::Value(nullptr) : db::Value("मीरा"),
             entities[(round + i) % entities.size()], "r" + std::to_string(round * 100 + i),
             i % 4 ? db::Value(nullptr) : db::Value("Naïve reason " + std::to_string(round)),
             texts[i]});
      }
    }
    // Events taken out of the trail are no longer found.
    conn->execute("DELETE FROM audit_events WHERE record_id LIKE 'r2%'");
    conn->execute(
        "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
        "happened_at, actor, action, entity, record_id, reason, before_json, after_json) "
        "SELECT id, source_module, 'desk', seq, happened_at, actor, action, entity, record_id, "
        "reason, before_json, after_json FROM audit_events");
    conn->execute("DELETE FROM report_mirror_audit_events WHERE record_id LIKE 'r1%'");
  }
  const Strings searches = {"रमेश",  "कुमार",  "मे",    "müller", "MÜLLER", "ülle", "ஸ்ரீனி",
                            "café", "Café",  "CAF",  "é",      "\"hi\"", "50%",  "f_to",
                            "ïve",  "NAÏVE", "मीरा", "kumar",  "r2",     "r13"};
  expect_same_as_walk(app, false, searches);
  expect_same_as_walk(app, true, searches);
}

// The index keeps which events hold a trigram, not where: an event holding every trigram of a
// search apart, or spread over its record id, reason, actor and after-image, is a candidate that
// only the search's LIKE turns away. The same for the module keys the index keeps among the
// trigrams.
TEST(AuditSearch, TrigramsThatAnEventHoldsApartOrInOtherTextsAreNoMatch) {
  TestApp app;
  struct Event {
    const char* entity;
    const char* actor;
    const char* record_id;
    const char* reason;
    const char* after_json;
  };
  const std::vector<Event> events = {
      // Holds kum, uma and mar, the trigrams of "Kumar", but never side by side.
      {"patients", nullptr, "p1", nullptr, R"({"name":"Kum umar"})"},
      {"patients", nullptr, "p2", nullptr, R"({"name":"Ramesh Kumar"})"},
      // The same trigrams spread over the record id and the reason; "Sharma"'s over the actor
      // and the after-image.
      {"invoices", nullptr, "Kum", "umar", R"({"n":1})"},
      {"sales", "Sha", "s1", nullptr, R"({"patientName":"harma"})"},
      {"sales", nullptr, "s2", nullptr, R"({"patientName":"Sharma"})"},
      // Every trigram of "PRM/2026/12/0042" in two other bills of the month.
      {"sales", nullptr, "s3", nullptr, R"({"billNumber":"PRM/2026/12/0420","x":"004"})"},
      {"sales", nullptr, "s4", nullptr, R"({"billNumber":"PRM/2026/12/0042"})"},
      // A pharmacy event whose reason holds the reception module's key.
      {"sales", nullptr, "s5", "\uE000rc cancelled", nullptr},
      {"op_visits", nullptr, "v1", "cancelled", nullptr},
  };
  {
    auto conn = app.pool().acquire();
    conn->execute("DELETE FROM audit_events");
    for (int round = 0; round < 3; ++round) {
      for (const Event& e : events) {
        auto text = [](const char* t) { return t ? db::Value(t) : db::Value(nullptr); };
        conn->execute(
            "INSERT INTO audit_events (happened_at, actor, action, entity, record_id, reason, "
            "after_json) VALUES ('2026-03-01T08:00:00.000Z', ?1, 'insert', ?2, ?3, ?4, ?5)",
            {text(e.actor), e.entity, e.record_id, text(e.reason), text(e.after_json)});
      }
    }
    conn->execute(
        "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
        "happened_at, actor, action, entity, record_id, reason, before_json, after_json) "
        "SELECT id, source_module, 'desk', seq, happened_at, actor, action, entity, record_id, "
        "reason, before_json, after_json FROM audit_events");
  }
  // LIKE reads its pattern up to a NUL.
  const Strings searches = {"Kumar",     "kum%mar",  "Sharma", "PRM/2026/12/0042",
                            "cancelled", "\uE000rc", "umar",   std::string("Kum\0zzzz", 8)};
  expect_same_as_walk(app, false, searches);
  expect_same_as_walk(app, true, searches);
  // The searches are answered from the index, not by a walk of the trail.
  auto conn = app.pool().acquire();
  EXPECT_FALSE(store::audit_search_build(*conn, store::AuditTrail::kLocal));
  EXPECT_FALSE(store::audit_search_build(*conn, store::AuditTrail::kMirror));
}

// A text of about `chars` characters of words, as a long typed name or note holds, different for
// each `seed`: its trigrams are many and varied, as a real text's are.
std::string long_text(std::uint64_t seed, std::size_t chars) {
  std::string out;
  out.reserve(chars + 16);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(x >> 33);
  };
  while (out.size() < chars) {
    for (unsigned n = 3 + next() % 7; n > 0; --n) out += static_cast<char>('a' + next() % 26);
    out += ' ';
  }
  return out;
}

// Events of 64 KB, as older builds stored them: a band of them sits among the ordinary ones.
constexpr int kBandEvents = 500;
constexpr std::size_t kLongEventChars = 64 * 1024;

// A file migrated up to (not including) `below`, its trails holding the year's newest `events`
// events (the mirrored ones as if from another desk), and `bands` bands of long events among them
// (on this computer's trail between runs of the year's, on the mirrored ones among the year's in
// the order of their ids); the searches worth asking of them.
Strings fill_trails_before(db::Connection& conn, const std::filesystem::path& scratch,
                           std::int64_t below, int events, int bands = 0) {
  std::vector<db::Migration> before;
  for (const db::Migration& m : db::embedded_migrations()) {
    if (m.version < below) before.push_back(m);
  }
  db::run_migrations(conn, before);
  conn.execute("ATTACH DATABASE ?1 AS year", {year_extract(scratch, events).string()});
  const std::int64_t newest = conn.scalar("SELECT MAX(seq) FROM year.audit_events").as_int();
  const std::int64_t oldest = newest - events;
  db::Transaction tx(conn);
  // The year's events in bands + 1 runs, each run's seqs moved up to leave room for the bands
  // before it.
  for (int run = 0; run <= bands; ++run) {
    const std::int64_t from = oldest + events * static_cast<std::int64_t>(run) / (bands + 1);
    const std::int64_t to = oldest + events * static_cast<std::int64_t>(run + 1) / (bands + 1);
    const std::int64_t moved = static_cast<std::int64_t>(run) * kBandEvents;
    conn.execute(
        "INSERT INTO audit_events (seq, id, happened_at, actor, action, entity, record_id, "
        "reason, before_json, after_json) SELECT seq + ?3, id, happened_at, actor, action, "
        "entity, record_id, reason, before_json, after_json FROM year.audit_events "
        "WHERE seq > ?1 AND seq <= ?2",
        {from, to, moved});
    if (run == bands) break;
    for (int i = 0; i < kBandEvents; ++i) {
      const std::string after =
          R"({"name":")" + long_text(run * kBandEvents + i, kLongEventChars) + R"("})";
      conn.execute(
          "INSERT INTO audit_events (seq, happened_at, action, entity, record_id, after_json) "
          "VALUES (?1, '2026-06-01T09:00:00.000Z', 'update', 'patients', ?2, ?3)",
          {to + moved + 1 + i, "band-" + std::to_string(run) + "-" + std::to_string(i), after});
      // On the mirrored trails the band's ids are side by side among the year's (which are
      // hexadecimal): "4-band-…" sorts just before the year's ids that begin with 4.
      const char lead = "0123456789abcdef"[16 * (run + 1) / (bands + 1) % 16];
      conn.execute(
          "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, "
          "source_seq, happened_at, action, entity, record_id, after_json) VALUES "
          "(?1, 'reception', 'reception-desk', ?2, '2026-06-01T09:00:00.000Z', 'update', "
          "'patients', ?3, ?4)",
          {std::string(1, lead) + "-band-" + std::to_string(i), to + moved + 1 + i,
           "band-" + std::to_string(run) + "-" + std::to_string(i), after});
    }
  }
  conn.execute(
      "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, "
      "source_seq, happened_at, actor, action, entity, record_id, reason, "
      "before_json, after_json) SELECT id, source_module, source_module || '-desk', "
      "seq, happened_at, actor, action, entity, record_id, reason, before_json, "
      "after_json FROM year.audit_events WHERE seq > ?1",
      {oldest});
  tx.commit();
  Strings searches = year_searches(conn, "year");
  conn.execute("DETACH DATABASE year");
  return searches;
}

// A file whose trails were written before the search index existed, then upgraded: its older
// events are indexed afterwards, a batch at a time, with the trails in use meanwhile.
struct UpgradedTrails {
  TempDir dir;
  std::filesystem::path path = dir.path() / "upgraded.db";
  Strings searches;

  // The year's newest `events` events on both trails, with `bands` bands of long events.
  explicit UpgradedTrails(int events = 20000, int bands = 0) {
    db::Connection conn(path, {});
    searches = fill_trails_before(conn, dir.path(), 20261215140000LL, events, bands);
    db::run_migrations(conn, db::embedded_migrations());
  }
};

void expect_index_whole(db::Connection& conn) {
  for (const char* index : {"audit_search", "report_mirror_audit_search"}) {
    SCOPED_TRACE(index);
    EXPECT_NO_THROW(conn.execute(std::string("INSERT INTO ") + index + " (" + index +
                                 ") VALUES ('integrity-check')"));
  }
}

TEST(AuditSearch, AnUpgradedTrailFindsWhatAWalkFindsBeforeDuringAndAfterItsIndexIsBuilt) {
  UpgradedTrails file;
  db::Connection conn(file.path, {});
  using store::AuditTrail;
  for (AuditTrail trail : {AuditTrail::kLocal, AuditTrail::kMirror}) {
    std::optional<store::AuditSearchBuild> b = store::audit_search_build(conn, trail);
    ASSERT_TRUE(b) << "the upgrade leaves the older events to index";
    EXPECT_EQ(b->percent_done, 0);
  }
  // Nothing indexed yet: every search walks as before.
  expect_same_as_walk(conn, false, file.searches);
  expect_same_as_walk(conn, true, file.searches);

  // A part indexed, and the trails written meanwhile: new events, events taken out and events
  // written again on both sides of the build's mark.
  for (AuditTrail trail : {AuditTrail::kLocal, AuditTrail::kMirror}) {
    std::int64_t events =
        conn.scalar(trail == AuditTrail::kLocal ? "SELECT COUNT(*) FROM audit_events"
                                                : "SELECT COUNT(*) FROM report_mirror_audit_events")
            .as_int();
    EXPECT_EQ(store::index_audit_search_batch(conn, trail, 3000), 3000);
    EXPECT_EQ(store::index_audit_search_batch(conn, trail, 4000), 4000);
    EXPECT_EQ(store::audit_search_build(conn, trail)->percent_done, 7000 * 100 / events);
  }
  std::int64_t mark = store::audit_search_build(conn, AuditTrail::kLocal)->below_seq;
  std::string after = store::audit_search_build(conn, AuditTrail::kMirror)->after_id;
  conn.execute(
      "INSERT INTO audit_events (happened_at, action, entity, record_id, reason) "
      "VALUES ('2099-01-01T00:00:00.000Z', 'void', 'sales', 'late-1', 'cancelled late')");
  conn.execute("DELETE FROM audit_events WHERE seq IN (?1, ?2)", {mark, mark - 5});
  conn.execute("UPDATE audit_events SET reason = 'cancelled again' WHERE seq IN (?1, ?2)",
               {mark + 1, mark - 7});
  conn.execute(
      "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
      "happened_at, action, entity, record_id, reason) VALUES "
      "('0-first', 'pharmacy', 'x', 1, '2099-01-01T00:00:00.000Z', 'void', 'sales', 'r', "
      "'cancelled first'), "
      "('zz-last', 'reception', 'x', 2, '2099-01-01T00:00:00.000Z', 'void', 'sales', 'r', "
      "'cancelled last')");
  conn.execute(
      "DELETE FROM report_mirror_audit_events WHERE id IN ((SELECT MAX(id) FROM "
      "report_mirror_audit_events WHERE id <= ?1 AND id <> '0-first'), (SELECT MIN(id) FROM "
      "report_mirror_audit_events WHERE id > ?1 AND id <> 'zz-last'))",
      {after});
  conn.execute(
      "UPDATE report_mirror_audit_events SET reason = 'cancelled again' WHERE id IN ((SELECT "
      "MIN(id) FROM report_mirror_audit_events WHERE id > ?1 AND id <> 'zz-last'), "
      "(SELECT MIN(id) FROM report_mirror_audit_events WHERE id <> '0-first'))",
      {after});
  file.searches.push_back("cancelled");
  expect_same_as_walk(conn, false, file.searches);
  expect_same_as_walk(conn, true, file.searches);

  // Built to the end: the build is done and recorded so, and the index is whole.
  for (AuditTrail trail : {AuditTrail::kLocal, AuditTrail::kMirror}) {
    while (store::index_audit_search_batch(conn, trail, 5000) > 0) {
    }
    EXPECT_FALSE(store::audit_search_build(conn, trail));
  }
  expect_index_whole(conn);
  expect_same_as_walk(conn, false, file.searches);
  expect_same_as_walk(conn, true, file.searches);
}

// A file whose trails were indexed by the index that kept every trigram's position: the upgrade
// sets the old index's contents aside rather than reading them all at the first start, and the
// build removes them a slice at a time as it indexes the trails again.
TEST(AuditSearch, AnUpgradeSetsTheOldIndexAsideAndItsBuildRemovesIt) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "indexed.db";
  const std::vector<std::string> retired = {
      "retired_audit_search_data", "retired_audit_search_docsize",
      "retired_report_mirror_audit_search_data", "retired_report_mirror_audit_search_docsize",
      "retired_report_mirror_audit_search_keys"};
  db::Connection conn(path, {});
  auto held = [&](const std::string& table) -> std::int64_t {
    if (!conn.fetch_optional("SELECT 1 FROM sqlite_master WHERE name = ?1", {table})) return -1;
    return conn.scalar("SELECT COUNT(*) FROM \"" + table + "\"").as_int();
  };
  const Strings searches = fill_trails_before(conn, dir.path(), 20261216120000LL, 8000);
  const std::int64_t old_index_rows =
      conn.scalar("SELECT COUNT(*) FROM audit_search_data").as_int();
  ASSERT_GT(old_index_rows, 64) << "the old index holds the events written";

  db::run_migrations(conn, db::embedded_migrations());
  // The old index is gone, its contents set aside whole; the new index starts empty.
  EXPECT_EQ(held("retired_audit_search_data"), old_index_rows);
  EXPECT_EQ(held("retired_audit_search_docsize"), 8000);
  EXPECT_EQ(held("retired_report_mirror_audit_search_keys"), 8000);
  EXPECT_GT(held("retired_report_mirror_audit_search_data"), 64);
  for (const char* index : {"audit_search", "report_mirror_audit_search"}) {
    EXPECT_NE(conn.scalar("SELECT sql FROM sqlite_master WHERE name = ?1", {index})
                  .as_text()
                  .find("detail = 'none'"),
              std::string::npos)
        << index;
  }
  // A second open changes nothing of it.
  db::run_migrations(conn, db::embedded_migrations());
  EXPECT_EQ(held("retired_audit_search_data"), old_index_rows);

  using store::AuditTrail;
  expect_same_as_walk(conn, false, searches);
  expect_same_as_walk(conn, true, searches);
  for (AuditTrail trail : {AuditTrail::kLocal, AuditTrail::kMirror}) {
    EXPECT_EQ(store::index_audit_search_batch(conn, trail, 3000), 3000);
  }
  EXPECT_EQ(held("retired_audit_search_docsize"), 8000 - 3000);
  EXPECT_EQ(held("retired_report_mirror_audit_search_keys"), 8000 - 3000);
  expect_same_as_walk(conn, false, searches);
  expect_same_as_walk(conn, true, searches);

  // Built to the end: the trails are indexed, and what was set aside is gone.
  for (AuditTrail trail : {AuditTrail::kLocal, AuditTrail::kMirror}) {
    while (store::index_audit_search_batch(conn, trail, 3000) > 0) {
    }
    EXPECT_FALSE(store::audit_search_build(conn, trail));
  }
  for (const std::string& table : retired) EXPECT_EQ(held(table), -1) << table;
  expect_index_whole(conn);
  expect_same_as_walk(conn, false, searches);
  expect_same_as_walk(conn, true, searches);
}

TEST(AuditSearch, TheRunningProgramIndexesAnUpgradedTrailAndSaysHowFarWhileItDoes) {
  UpgradedTrails file;
  TestApp::Options opts;
  opts.db_path = file.path;
  TestApp app(opts);
  Json args = {{"search", "cancel"}, {"page", 1}, {"limit", 50}};
  Json first = app.invoke("list_local_audit_events", args);
  if (first.contains("searchIndexPercent")) {
    EXPECT_GE(first["searchIndexPercent"].get<int>(), 0);
    EXPECT_LT(first["searchIndexPercent"].get<int>(), 100);
  }
  // The program's own work indexes the rest; searches find what a walk finds whatever its stage.
  expect_same_as_walk(app, false, file.searches);
  // Eight seconds alone; the bound is for a machine busy with other work.
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(8);
  for (;;) {
    Json local = app.invoke("list_local_audit_events", args);
    Json mirror = app.invoke("list_mirror_audit_events", args);
    if (!local.contains("searchIndexPercent") && !mirror.contains("searchIndexPercent")) break;
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the index is built within eight minutes";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  auto conn = app.pool().acquire();
  expect_index_whole(*conn);
  expect_same_as_walk(app, false, file.searches);
  expect_same_as_walk(app, true, file.searches);
}

}  // namespace
}  // namespace kalvix::testing

namespace kalvix::testing {
namespace {

// The search indexes do not merge inside a save (which made one audited save in 64 wait for a
// merge); the pool merges them beside the commands. A new file, made from the schema image,
// carries that setting as one migrated step by step does.
TEST(AuditSearch, TheIndexesOfANewFileLeaveTheirMergesToThePool) {
  TestApp app;
  auto conn = app.pool().acquire();
  for (const char* index :
       {"patient_search", "product_search", "audit_search", "report_mirror_audit_search"}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(conn->scalar(std::string("SELECT v FROM ") + index + "_config WHERE k = 'automerge'")
                  .as_int(),
              0);
  }
}

}  // namespace
}  // namespace kalvix::testing

namespace kalvix::testing {
namespace {

// What the desks saw while the running program indexed an upgraded file.
struct SavesDuringBuild {
  bool built = false;
  double build_seconds = 0;
  std::vector<double> took_ms;  // each save's time, sorted
  std::vector<std::string> refusals;

  double at(double q) const {
    return took_ms[std::min(took_ms.size() - 1, static_cast<std::size_t>(q * took_ms.size()))];
  }
  void print(const char* what) const {
    std::printf(
        "[ figures  ] %s %s in %.1f s beside %zu saves: p50 %.1f ms, p99 %.1f ms, longest %.1f "
        "ms, refused %zu\n",
        what, built ? "indexed" : "NOT all indexed", build_seconds, took_ms.size(), at(0.5),
        at(0.99), took_ms.back(), refusals.size());
  }
};

// Opens the program on the file and has `desks` desks save patients, each waiting `gap` between
// its saves, until the trails are indexed (at most fifteen minutes).
SavesDuringBuild save_while_indexed(const std::filesystem::path& path, int desks,
                                    std::chrono::milliseconds gap) {
  TestApp::Options opts;
  opts.db_path = path;
  TestApp app(opts);

  SavesDuringBuild out;
  std::atomic<bool> done{false};
  std::mutex mu;
  auto desk = [&](int number) {
    for (int i = 0; !done; ++i) {
      const std::string args =
          Json{{"id", nullptr},
               {"name", "Desk " + std::to_string(number) + " visitor " + std::to_string(i)},
               {"phone", "98480" + std::to_string(10000 + i % 90000)}}
              .dump();
      auto began = std::chrono::steady_clock::now();
      app::Answer a = app.answer("save_patient", args);
      std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
      {
        std::lock_guard lock(mu);
        out.took_ms.push_back(took.count());
        if (!a.ok) out.refusals.push_back(a.body);
      }
      // The next patient at the desk: a moment, not the next instant.
      std::this_thread::sleep_for(gap);
    }
  };
  std::vector<std::thread> threads;
  for (int number = 0; number < desks; ++number) threads.emplace_back(desk, number);
  struct Join {
    std::atomic<bool>& done;
    std::vector<std::thread>& threads;
    ~Join() {
      done = true;
      for (auto& t : threads) t.join();
    }
  } join{done, threads};

  const auto began = std::chrono::steady_clock::now();
  {
    db::Connection watch(path, {});
    while (!out.built && std::chrono::steady_clock::now() < began + std::chrono::minutes(15)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      out.built = watch.scalar("SELECT COUNT(*) FROM audit_search_build").as_int() == 0;
    }
  }
  out.build_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  done = true;
  for (auto& t : threads) t.join();
  threads.clear();
  std::sort(out.took_ms.begin(), out.took_ms.end());
  if (out.built) expect_index_whole(*app.pool().acquire());
  return out;
}

// An upgraded file's trails (as many events as a busy clinic writes in a few months, on this
// computer's trail and mirrored) indexed by the running program while two desks save patients one
// after another: the build's writes give way to the saves, so none waits out its busy time and is
// refused "database is locked". The figures printed (how long the saves took meanwhile) are for
// reading, not asserted.
TEST(AuditSearch, SavesWhileAnUpgradedFileIsIndexedAreNeverRefused) {
  constexpr int kEvents = 60000;
  UpgradedTrails file(kEvents);
  SavesDuringBuild saves = save_while_indexed(file.path, 2, std::chrono::milliseconds(20));
  ASSERT_FALSE(saves.took_ms.empty());
  saves.print((std::to_string(2 * kEvents) + " events").c_str());
  EXPECT_TRUE(saves.refusals.empty())
      << saves.refusals.size() << " saves refused, the first: " << saves.refusals.front();
  EXPECT_TRUE(saves.built) << "the trails are indexed while the desks save";
}

// The same with bands of long events among the ordinary ones (older builds stored texts of any
// length): a batch holds the write lock for the time its text takes, so one that meets a band
// stops at its time and commits what it did, and a save that waits meanwhile still goes first.
// The program's own line on each trail says its longest hold of the lock.
TEST(AuditSearch, SavesWhileAnUpgradedFileWithLongEventsIsIndexedAreNeverRefused) {
  constexpr int kEvents = 20000;
  constexpr int kBands = 2;
  UpgradedTrails file(kEvents, kBands);
  SavesDuringBuild saves = save_while_indexed(file.path, 1, std::chrono::milliseconds(50));
  ASSERT_FALSE(saves.took_ms.empty());
  saves.print((std::to_string(2 * kEvents) + " events and " + std::to_string(2 * kBands) +
               " bands of " + std::to_string(kBandEvents) + " events of 64 KB")
                  .c_str());
  EXPECT_TRUE(saves.refusals.empty())
      << saves.refusals.size() << " saves refused, the first: " << saves.refusals.front();
  EXPECT_TRUE(saves.built) << "the trails are indexed while the desk saves";
}

}  // namespace
}  // namespace kalvix::testing
