// Report sync: the audit trail queries on a fixed trail, the mirror list and the source overview,
// the report-source commands, the report feed's routes, and a reports installation pulling a
// source's feed served on this machine's loopback.
#include "records/report_sync.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <asio/post.hpp>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "after_commit.h"
#include "eventually.h"
#include "store/audit_trail.h"
#include "store/document_numbers.h"
#include "support/time.h"
#include "sync/client_pull.h"
#include "sync/counters_told.h"
#include "sync/report_feed.h"
#include "sync/report_pull.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;
namespace rs = kalvix::sync;
namespace db = kalvix::db;

namespace {

// The report cursor of a source that has not been pulled yet, and the `since` of its first
// request. Where a test sees it sent again, the datasets are being read from the start.
constexpr const char* kEpoch = "1970-01-01T00:00:00.000Z";

// The connection is a temporary that goes back to the pool when the statement ends, so a test
// holds none while the commands and pulls it starts ask for their own.
void exec(TestApp& app, const std::string& sql, const db::Params& params = {}) {
  app.pool().acquire()->execute(sql, params);
}

// Runs writes whose rows keep the change times the test gives them, as rows copied from another
// computer keep theirs: the change clock draws none while the suppression row is there.
void with_given_times(TestApp& app, const std::function<void()>& write) {
  // The row has to be there before the first write and gone after the last one. A write outside
  // this pair gets its change time from the change clock, and a test that pins windows to the
  // millisecond would no longer see the times it gave.
  exec(app, "INSERT INTO sync_write_suppression (id) VALUES (1)");
  write();
  exec(app, "DELETE FROM sync_write_suppression");
}

std::int64_t scalar_int(TestApp& app, const std::string& sql, const db::Params& params = {}) {
  return app.pool().acquire()->scalar(sql, params).as_int();
}

std::string scalar_text(TestApp& app, const std::string& sql, const db::Params& params = {}) {
  return app.pool().acquire()->scalar(sql, params).as_text();
}

// Collects one text field of each item in list order, so a comparison with it checks both the
// members and their order. A null in the field throws instead of being taken for an empty text.
std::vector<std::string> strings(const Json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item[key].get<std::string>());
  return out;
}

// Names come out in the order the object holds them, so comparing with a list pins the order of an
// answer's keys as well as their presence.
std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> out;
  for (const auto& [k, v] : obj.items()) out.push_back(k);
  return out;
}

using Strings = std::vector<std::string>;

// --- the audit trails --------------------------------------------------------------------------

struct TrailEvent {
  const char* id;
  const char* happened_at;
  const char* actor;  // nullptr for NULL
  const char* action;
  const char* entity;
  const char* record_id;
  const char* reason;
  const char* before_json;
  const char* after_json;
};

// Turns a missing text into SQL NULL explicitly, so that the null pointer is not handed to the
// text form of db::Value.
db::Value text_or_null(const char* t) { return t ? db::Value(t) : db::Value(nullptr); }

// Ten events in seq order: three of reception, three of pharmacy, two of lab, one of no module,
// one more of lab. Searched texts sit in the record id, reason, actor and after-image; one in a
// before-image only (never searched).
const std::vector<TrailEvent> kTrail = {
    {"e01", "2026-03-01T08:00:00.000Z", nullptr, "insert", "patients", "p1", nullptr, nullptr,
     R"({"name":"Asha"})"},
    {"e02", "2026-03-01T09:30:00.000Z", nullptr, "insert", "invoices", "inv1", nullptr, nullptr,
     R"({"invoiceNumber":"RPN/2026/03/0001"})"},
    {"e03", "2026-03-01T23:50:00.000Z", nullptr, "void", "invoices", "inv1", nullptr,
     R"({"paymentStatus":"paid"})", R"({"paymentStatus":"void"})"},
    {"e04", "2026-03-02T10:00:00.000Z", "meera", "insert", "sales", "s1", nullptr, nullptr,
     R"({"billNumber":"PRM/2026/03/0001"})"},
    {"e05", "2026-03-02T11:00:00.000Z", "meera", "void", "sales", "s1", "Voided: wrong patient",
     R"({"billStatus":"completed"})", R"({"billStatus":"cancelled"})"},
    {"e06", "2026-03-02T12:00:00.000Z", nullptr, "stock_change", "purchase_items", "b1", nullptr,
     R"({"note":"void"})", R"({"currentQuantity":9})"},
    {"e07", "2026-03-03T09:00:00.000Z", nullptr, "insert", "lab_reports", "l1", nullptr, nullptr,
     R"({"templateName":"CBC"})"},
    {"e08", "2026-03-03T10:00:00.000Z", nullptr, "finalize", "lab_reports", "l1", nullptr,
     R"({"status":"ordered"})", R"({"status":"final"})"},
    {"e09", "2026-03-03T11:00:00.000Z", nullptr, "insert", "widgets", "w1", nullptr, nullptr,
     nullptr},
    {"e10", "2026-03-04T00:30:00.000Z", "ravi", "price_change", "lab_test_templates", "t1",
     "VOID pricing fixed", R"({"defaultPrice":100})", R"({"defaultPrice":120})"},
};

// Clears the table first, so that the totals expected by the tests count these ten events alone.
// The rows are inserted in the order of kTrail and take their seq from the table, which makes e10
// the newest; the seqs themselves are not fixed, so tests that need them read them back.
void write_local_trail(TestApp& app) {
  exec(app, "DELETE FROM audit_events");
  for (const TrailEvent& e : kTrail) {
    exec(app,
         "INSERT INTO audit_events (id, happened_at, actor, action, entity, record_id, reason, "
         "before_json, after_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
         {e.id, e.happened_at, text_or_null(e.actor), e.action, e.entity, e.record_id,
          text_or_null(e.reason), text_or_null(e.before_json), text_or_null(e.after_json)});
  }
}

// The same events mirrored from two machines, with their source seqs; e11 happened at the same
// instant as e10 with a higher seq.
void write_mirror_trail(TestApp& app) {
  // The counter is raised before use, so e01 to e10 get the source seqs 101 to 110.
  std::int64_t seq = 100;
  for (const TrailEvent& e : kTrail) {
    std::string entity = e.entity;
    // A mirrored event stores its module in the row, while the local trail is written without one
    // and its answers still name one. The mapping here gives the same split: three events each for
    // reception, pharmacy and lab, and the one of widgets unattributed.
    std::string module = entity == "patients" || entity == "invoices"      ? "reception"
                         : entity == "sales" || entity == "purchase_items" ? "pharmacy"
                         : entity == "widgets"                             ? "unattributed"
                                                                           : "lab";
    exec(app,
         "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
         "happened_at, actor, action, entity, record_id, reason, before_json, after_json) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
         {e.id, module, module + "-desk", ++seq, e.happened_at, text_or_null(e.actor), e.action,
          e.entity, e.record_id, text_or_null(e.reason), text_or_null(e.before_json),
          text_or_null(e.after_json)});
  }
  // Its seq of 500 is well above the 110 of e10 while their times are equal, so the order of the
  // two depends on the seq alone. It also makes the lab's events four instead of three.
  exec(app,
       "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
       "happened_at, action, entity, record_id) VALUES ('e11', 'lab', 'lab-desk', 500, "
       "'2026-03-04T00:30:00.000Z', 'update', 'lab_test_templates', 't2')");
}

// The ids are those of the asked page, whereas the total counts the matches of the filter over
// every page: a page of 2 in a module with 3 events expects one or two ids and a total of 3.
struct TrailCase {
  const char* name;
  Json args;
  Strings ids;  // the page, in order
  std::int64_t total;
};

}  // namespace

TEST(AuditTrail, LocalTrailFiltersPagesAndCounts) {
  TestApp app;
  write_local_trail(app);
  // Higher seqs come first, so this is kTrail read backwards. The filtered cases below are
  // selections from it in the same order.
  const Strings all = {"e10", "e09", "e08", "e07", "e06", "e05", "e04", "e03", "e02", "e01"};
  const std::vector<TrailCase> cases = {
      {"no filter: newest seq first", Json::object(), all, 10},
      {"one module", {{"sourceModule", "reception"}}, {"e03", "e02", "e01"}, 3},
      {"empty texts list all", {{"sourceModule", ""}, {"entity", ""}, {"action", ""}}, all, 10},
      {"no module given lists the unattributed too", {{"entity", "widgets"}}, {"e09"}, 1},
      {"unattributed by name", {{"sourceModule", "unattributed"}}, {"e09"}, 1},
      {"entity", {{"entity", "invoices"}}, {"e03", "e02"}, 2},
      {"action", {{"action", "void"}}, {"e05", "e03"}, 2},
      {"module, action and search together",
       {{"sourceModule", "pharmacy"}, {"action", "void"}, {"search", "wrong"}},
       {"e05"},
       1},
      {"search is trimmed and ignores case; before-images are not searched",
       {{"search", "  void "}},
       {"e10", "e05", "e03"},
       3},
      {"a search of blanks filters nothing", {{"search", "   "}}, all, 10},
      {"% and _ act as wildcards", {{"search", "me_r%"}}, {"e05", "e04"}, 2},
      {"search in the record id", {{"search", "INV1"}}, {"e03", "e02"}, 2},
      {"one day",
       {{"startDate", "2026-03-02"}, {"endDate", "2026-03-02"}},
       {"e06", "e05", "e04"},
       3},
      {"from a day on", {{"startDate", "2026-03-03"}}, {"e10", "e09", "e08", "e07"}, 4},
      {"up to a day", {{"endDate", "2026-03-01"}}, {"e03", "e02", "e01"}, 3},
      {"an empty start date matches nothing", {{"startDate", ""}}, {}, 0},
      {"null arguments are absent",
       {{"sourceModule", nullptr}, {"startDate", nullptr}, {"page", nullptr}, {"limit", nullptr}},
       all,
       10},
      {"a page of a module", {{"sourceModule", "pharmacy"}, {"page", 2}, {"limit", 2}}, {"e04"}, 3},
      {"page 3 of 3 starts at the seventh", {{"page", 3}, {"limit", 3}}, {"e04", "e03", "e02"}, 10},
      {"page 0 is the first", {{"page", 0}, {"limit", 2}}, {"e10", "e09"}, 10},
      {"a limit below 1 gives pages of 1", {{"limit", 0}}, {"e10"}, 10},
      {"a negative limit too", {{"limit", -5}, {"page", 2}}, {"e09"}, 10},
      {"a page far past the end is empty",
       {{"page", 9223372036854775807LL}, {"limit", 500}},
       {},
       10},
  };
  // Each case runs against the same unchanged trail; the trace names the case in the message of a
  // failed expectation.
  for (const TrailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json page = app.invoke("list_local_audit_events", c.args);
    EXPECT_EQ(strings(page["events"], "id"), c.ids);
    EXPECT_EQ(page["total"], c.total);
  }

  Json page = app.invoke("list_local_audit_events", {{"search", "wrong patient"}});
  ASSERT_EQ(page["events"].size(), 1u);
  EXPECT_EQ(keys_of(page), (Strings{"events", "total"}));
  // Compared as printed text, which pins the order of the keys and the kind of each value. The
  // before- and after-images stay JSON texts inside the answer, hence the escaped quotes, and the
  // module is given although the row stores none: it follows from the entity sales.
  EXPECT_EQ(page["events"][0].dump(),
            R"({"id":"e05","sourceModule":"pharmacy","sourceMachine":"this computer",)"
            R"("happenedAt":"2026-03-02T11:00:00.000Z","actor":"meera","action":"void",)"
            R"("entity":"sales","recordId":"s1","reason":"Voided: wrong patient",)"
            R"("beforeJson":"{\"billStatus\":\"completed\"}",)"
            R"("afterJson":"{\"billStatus\":\"cancelled\"}"})");

  // A number given as text is not converted: it is refused before the query runs, with the
  // reader's own message.
  EXPECT_EQ(app.invoke_error("list_local_audit_events", {{"page", "2"}}),
            "invalid args `page` for command `list_local_audit_events`: invalid type: string "
            "\"2\", expected i64");
}

TEST(AuditTrail, PagesHoldAtMostFiveHundredEvents) {
  TestApp app;
  // 620 events are more than the largest page holds, so the page's size below shows the bound and
  // not the end of the trail.
  exec(app,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 620) "
       "INSERT INTO audit_events (happened_at, action, entity, record_id) "
       "SELECT '2026-03-01T08:00:00.000Z', 'insert', 'patients', 'p' || i FROM n");
  std::int64_t all = scalar_int(app, "SELECT COUNT(*) FROM audit_events");
  // A limit of 1000 is cut to 500 without an error, and the total still counts the whole trail.
  // With no limit given the page holds 50.
  Json page = app.invoke("list_local_audit_events", {{"limit", 1000}});
  EXPECT_EQ(page["events"].size(), 500u);
  EXPECT_EQ(page["total"], all);
  EXPECT_EQ(app.invoke("list_local_audit_events", Json::object())["events"].size(), 50u);
}

TEST(AuditTrail, TheTotalIsCountedOnlySoFarPastThePage) {
  // A long trail: the count stops a fixed number of events past the page's start and says so;
  // near the end of the trail it is exact again and answers as it always has.
  const std::int64_t ahead = kalvix::store::kAuditCountAhead;
  // 120 events more than the count looks ahead: enough that the first pages are capped, and few
  // enough that a page starting at 200 finds the end of the trail within its count.
  const std::int64_t events = ahead + 120;
  TestApp app;
  exec(app, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(events) +
                ") INSERT INTO audit_events (happened_at, action, entity, record_id) "
                "SELECT '2026-03-01T08:00:00.000Z', 'insert', 'patients', 'p' || i FROM n");
  // Copies the local trail row by row, with seq as source_seq, so that both list commands can be
  // held to the same cases.
  exec(app,
       "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
       "happened_at, action, entity, record_id) SELECT 'm' || seq, 'reception', 'reception-desk', "
       "seq, happened_at, action, entity, record_id FROM audit_events");
  struct Case {
    const char* name;
    Json args;
    std::int64_t total;
    bool capped;
  };
  // A capped total is the page's start plus the look-ahead. Page 3 of 50 starts at 100, and 100 +
  // ahead is still 20 short of the trail. Page 5 starts at 200, and 200 + ahead lies past the end,
  // so the count reaches the real total. A filter with a single match gives its exact total in the
  // same way.
  const std::vector<Case> cases = {
      {"the first page", {{"sourceModule", "reception"}}, ahead, true},
      {"no filter", Json::object(), ahead, true},
      {"page 3 counts from its own start", {{"page", 3}, {"limit", 50}}, 100 + ahead, true},
      {"a page near the end: exact", {{"page", 5}, {"limit", 50}}, events, false},
      {"a filter with few events: exact", {{"search", "p1234"}}, 1, false},
  };
  for (const char* command : {"list_local_audit_events", "list_mirror_audit_events"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      Json page = app.invoke(command, c.args);
      EXPECT_EQ(page["total"], c.total);
      if (c.capped) {
        EXPECT_EQ(page["totalCapped"], true);
      } else {
        // An exact total carries no totalCapped key at all, not even a false one, so the answer
        // keeps its two keys.
        EXPECT_EQ(keys_of(page), (Strings{"events", "total"}));
      }
    }
  }
  // The cap touches the count alone: the page still starts with the newest events of the whole
  // trail.
  Json first = app.invoke("list_local_audit_events", {{"limit", 3}});
  EXPECT_EQ(strings(first["events"], "recordId"),
            (Strings{"p" + std::to_string(events), "p" + std::to_string(events - 1),
                     "p" + std::to_string(events - 2)}));
}

TEST(AuditTrail, MirroredTrailOrdersByTimeThenSourceSeq) {
  TestApp app;
  write_mirror_trail(app);
  // Mirrored events of several machines have seqs that do not compare with each other, so time
  // decides first and the source seq only breaks ties: e11 with 500 comes before e10 with 110.
  const std::vector<TrailCase> cases = {
      {"same instant: the higher source seq first", {{"limit", 3}}, {"e11", "e10", "e09"}, 11},
      {"one module", {{"sourceModule", "lab"}}, {"e11", "e10", "e08", "e07"}, 4},
      {"entity in a module",
       {{"sourceModule", "reception"}, {"entity", "invoices"}},
       {"e03", "e02"},
       2},
      {"action across modules", {{"action", "void"}}, {"e05", "e03"}, 2},
      {"search", {{"search", "VOID"}}, {"e10", "e05", "e03"}, 3},
      {"dates", {{"startDate", "2026-03-03"}, {"endDate", "2026-03-03"}}, {"e09", "e08", "e07"}, 3},
      {"a page", {{"sourceModule", "lab"}, {"page", 2}, {"limit", 3}}, {"e07"}, 4},
  };
  for (const TrailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json page = app.invoke("list_mirror_audit_events", c.args);
    EXPECT_EQ(strings(page["events"], "id"), c.ids);
    EXPECT_EQ(page["total"], c.total);
  }
  Json one = app.invoke("list_mirror_audit_events", {{"entity", "patients"}});
  // The machine is the one stored with the event, where the local list says "this computer".
  EXPECT_EQ(one["events"][0]["sourceMachine"], "reception-desk");
  EXPECT_EQ(one["events"][0]["sourceModule"], "reception");
}

TEST(AuditTrail, EntitiesOfATrail) {
  TestApp app;
  write_local_trail(app);
  write_mirror_trail(app);
  struct Case {
    Json args;
    Strings entities;
  };
  // Names come once each and in alphabetical order. The local trail is the default, an empty
  // module stands for all of them, and an unknown module gives an empty list, not an error.
  const std::vector<Case> cases = {
      {Json::object(),
       {"invoices", "lab_reports", "lab_test_templates", "patients", "purchase_items", "sales",
        "widgets"}},
      {{{"sourceModule", "pharmacy"}}, {"purchase_items", "sales"}},
      {{{"sourceModule", ""}, {"mirrored", false}},
       {"invoices", "lab_reports", "lab_test_templates", "patients", "purchase_items", "sales",
        "widgets"}},
      {{{"mirrored", true}, {"sourceModule", "lab"}}, {"lab_reports", "lab_test_templates"}},
      {{{"mirrored", true}, {"sourceModule", "nowhere"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json got = app.invoke("list_audit_entities", c.args);
    Strings names;
    for (const auto& e : got) names.push_back(e.get<std::string>());
    EXPECT_EQ(names, c.entities);
  }
  // With its events gone from the mirror the entity disappears from the list as well, so the names
  // follow the rows that are there.
  exec(app, "DELETE FROM report_mirror_audit_events WHERE entity = 'lab_reports'");
  EXPECT_EQ(app.invoke("list_audit_entities", {{"mirrored", true}, {"sourceModule", "lab"}}),
            Json::array({"lab_test_templates"}));
}

// --- the mirror and the overview ----------------------------------------------------------------

namespace {

// Writes a mirrored record directly, as if a pull had stored it. The event date may be NULL, and
// the machine and synced_at are fixed so that a row can be compared as printed text.
void mirror_row(TestApp& app, const std::string& module, const std::string& dataset,
                const std::string& id, db::Value event_date, int is_void,
                const std::string& payload = "{}") {
  exec(app,
       "INSERT INTO report_mirror_records (source_module, source_machine, dataset, record_id, "
       "event_date, is_void, payload_json, synced_at) VALUES (?1, 'pharmacy-counter', ?2, ?3, "
       "?4, ?5, ?6, '2026-03-10T00:00:00.000Z')",
       {module, dataset, id, event_date, is_void, payload});
}

}  // namespace

TEST(MirrorRecords, OneDatasetNewestFirstWithDatesVoidsAndCaps) {
  TestApp app;
  mirror_row(app, "pharmacy", "sales", "b", "2026-03-02T10:00:00.000Z", 0,
             R"({"billNumber":"PRM/2026/03/0002"})");
  // Has the same event date as b and is inserted after it, so it can come first in the list only
  // by its record id.
  mirror_row(app, "pharmacy", "sales", "a", "2026-03-02T10:00:00.000Z", 1);
  mirror_row(app, "pharmacy", "sales", "c", "2026-03-01", 0);
  // Stamped in the last millisecond of its day: a range ending on that day includes it only if the
  // comparison goes by calendar day and not by the text of the full time.
  mirror_row(app, "pharmacy", "sales", "d", "2026-03-05T23:59:59.999Z", 0);
  mirror_row(app, "pharmacy", "sales", "n", nullptr, 0);
  // This row and the next match the base query in one of module and dataset but not in the other,
  // so either would show up in the lists if one of the two filters were dropped.
  mirror_row(app, "pharmacy", "purchases", "x", "2026-03-02", 0);
  mirror_row(app, "lab", "sales", "y", "2026-03-02", 0);

  struct Case {
    const char* name;
    Json args;
    Strings ids;
  };
  const Json base = {{"sourceModule", "pharmacy"}, {"dataset", "sales"}};
  // Copies the base arguments and lays the extra ones over them, so that each case names just what
  // it changes.
  auto with = [&](Json extra) {
    Json a = base;
    for (auto& [k, v] : extra.items()) a[k] = v;
    return a;
  };
  // The undated row n comes last in an unbounded list and drops out as soon as a date bound is
  // given. A cap is applied after the ordering, so a cap of 2 gives d and a; caps of 0 or below
  // are raised to 1, not read as no cap.
  const std::vector<Case> cases = {
      {"newest first, same date by record id, no date last", base, {"d", "a", "b", "c", "n"}},
      {"voided rows left out", with({{"includeVoid", false}}), {"d", "b", "c", "n"}},
      {"null includes voided rows", with({{"includeVoid", nullptr}}), {"d", "a", "b", "c", "n"}},
      {"a range by calendar day",
       with({{"startDate", "2026-03-02"}, {"endDate", "2026-03-05"}}),
       {"d", "a", "b"}},
      {"one day", with({{"startDate", "2026-03-01"}, {"endDate", "2026-03-01"}}), {"c"}},
      {"an empty date matches nothing", with({{"startDate", ""}}), {}},
      {"a cap", with({{"limit", 2}}), {"d", "a"}},
      {"a cap below 1 is 1", with({{"limit", 0}}), {"d"}},
      {"a negative cap too", with({{"limit", -4}}), {"d"}},
      {"a source never pulled", {{"sourceModule", "reception"}, {"dataset", "sales"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strings(app.invoke("list_mirror_records", c.args), "recordId"), c.ids);
  }
  Json rows = app.invoke("list_mirror_records", with({{"limit", 50000}}));
  EXPECT_EQ(rows.size(), 5u);
  // Row 2 is b. The payload is passed on as the JSON text the source sent, isVoid is a number and
  // not a boolean, and the order of the keys is pinned too.
  EXPECT_EQ(rows[2].dump(),
            R"({"sourceModule":"pharmacy","sourceMachine":"pharmacy-counter","dataset":"sales",)"
            R"("recordId":"b","eventDate":"2026-03-02T10:00:00.000Z","isVoid":0,)"
            R"("payloadJson":"{\"billNumber\":\"PRM/2026/03/0002\"}",)"
            R"("syncedAt":"2026-03-10T00:00:00.000Z"})");
  EXPECT_EQ(app.invoke_error("list_mirror_records", {{"sourceModule", "pharmacy"}}),
            "invalid args `dataset` for command `list_mirror_records`: command "
            "list_mirror_records missing required key dataset");

  // The cap of 10,000.
  exec(app,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10050) "
       "INSERT INTO report_mirror_records (source_module, source_machine, dataset, record_id, "
       "event_date, payload_json) SELECT 'lab', 'lab-desk', 'lab_orders', printf('r%05d', i), "
       "'2026-03-01', '{}' FROM n");
  // 10,050 rows exist and 50,000 are asked for; the answer stops at 10,000. The call after it
  // gives no limit and gets 1,000.
  EXPECT_EQ(app.invoke("list_mirror_records",
                       {{"sourceModule", "lab"}, {"dataset", "lab_orders"}, {"limit", 50000}})
                .size(),
            10000u);
  EXPECT_EQ(app.invoke("list_mirror_records", {{"sourceModule", "lab"}, {"dataset", "lab_orders"}})
                .size(),
            1000u);
}

TEST(ReportOverview, ThreeSourcesWithCursorsAndCounts) {
  TestApp app;
  Json overview = app.invoke("get_report_sync_overview");
  // The three sources are there in a fresh installation, before anything was saved or pulled, and
  // come in this fixed order. Other tests index into the list by it: 1 is pharmacy and 2 is lab.
  ASSERT_EQ(overview["sources"].size(), 3u);
  EXPECT_EQ(strings(overview["sources"], "moduleName"), (Strings{"reception", "pharmacy", "lab"}));
  // The audit cursor is a text although it holds a seq, while the report cursor is a time; both
  // start at values that ask for everything.
  EXPECT_EQ(overview["sources"][1].dump(),
            R"({"moduleName":"pharmacy","sourceUrl":null,"enabled":0,"lastSyncAt":null,)"
            R"("lastError":null,"lastMachine":null,"recordsReceived":0,)"
            R"("reportCursor":"1970-01-01T00:00:00.000Z","auditCursor":"0","mirrorCount":0,)"
            R"("auditCount":0})");

  mirror_row(app, "pharmacy", "sales", "s1", "2026-03-01", 0);
  mirror_row(app, "pharmacy", "products", "p1", "2026-03-01", 0);
  write_mirror_trail(app);
  overview = app.invoke("get_report_sync_overview");
  // Two datasets add up to a mirrorCount of 2, as the count runs over the module and not over one
  // dataset. The audit counts are 3 for pharmacy and 4 for lab, e11 included.
  EXPECT_EQ(overview["sources"][1]["mirrorCount"], 2);
  EXPECT_EQ(overview["sources"][1]["auditCount"], 3);
  EXPECT_EQ(overview["sources"][2]["auditCount"], 4);
  EXPECT_EQ(overview["sources"][0]["mirrorCount"], 0);

  // After a reset of local data the sources are back at their seeds.
  exec(app, "UPDATE report_sync_sources SET source_url = 'http://100.64.0.9:47831', enabled = 1");
  // The reset drops the mirrored rows and sets the address, the enabled flag and the cursors back,
  // but keeps the three source rows: the overview can still list them.
  app.invoke("reset_local_data");
  overview = app.invoke("get_report_sync_overview");
  for (const auto& s : overview["sources"]) {
    EXPECT_EQ(s["sourceUrl"], nullptr);
    EXPECT_EQ(s["enabled"], 0);
    EXPECT_EQ(s["mirrorCount"], 0);
    EXPECT_EQ(s["auditCursor"], "0");
  }

  // A source without its cursor row is refused whole.
  exec(app, "DELETE FROM report_sync_cursors WHERE source_module = 'lab' AND feed = 'audit'");
  // One missing cursor fails the whole overview, although the other two sources still have theirs;
  // the answer is not shortened to the sources that can be read.
  EXPECT_EQ(app.invoke_error("get_report_sync_overview"), "unexpected NULL in column audit_cursor");
}

// --- the report-source commands ----------------------------------------------------------------

TEST(ReportSources, SavingChecksTheModuleAndTheAddress) {
  TestApp app;
  struct Case {
    const char* name;
    Json args;
    const char* error;  // nullptr: saved
    const char* module;
    Json url;
    int enabled;
  };
  // The refused cases leave out the last three fields, which the loop does not read for them. The
  // order of the checks shows in the cases: the module is checked even when the source is being
  // disabled, while an empty address is an error only when enabling.
  const std::vector<Case> cases = {
      {"module trimmed and lower-cased; URL trimmed, without trailing slashes",
       {{"moduleName", " Lab "}, {"sourceUrl", " http://100.101.1.7:47831// "}, {"enabled", true}},
       nullptr,
       "lab",
       "http://100.101.1.7:47831",
       1},
      {"a MagicDNS name",
       {{"moduleName", "pharmacy"},
        {"sourceUrl", "http://pharmacy-counter.tail0a1b.ts.net:47831"},
        {"enabled", true}},
       nullptr,
       "pharmacy",
       "http://pharmacy-counter.tail0a1b.ts.net:47831",
       1},
      {"disabling with no URL clears it",
       {{"moduleName", "lab"}, {"sourceUrl", ""}, {"enabled", false}},
       nullptr,
       "lab",
       nullptr,
       0},
      {"an absent URL is none",
       {{"moduleName", "lab"}, {"enabled", false}},
       nullptr,
       "lab",
       nullptr,
       0},
      {"not a source module",
       {{"moduleName", "reports"}, {"enabled", false}},
       "Source module must be reception, pharmacy, or lab"},
      {"enabling without a URL",
       {{"moduleName", "reception"}, {"sourceUrl", "   "}, {"enabled", true}},
       "Enter the source computer's Tailscale URL before enabling sync"},
      {"not http",
       {{"moduleName", "lab"}, {"sourceUrl", "https://100.101.1.7"}, {"enabled", true}},
       "LAN sync host URL must start with http://"},
      {"not a URL",
       {{"moduleName", "lab"}, {"sourceUrl", "http://"}, {"enabled", true}},
       "Enter a valid host URL"},
      {"off the Tailnet",
       {{"moduleName", "lab"}, {"sourceUrl", "http://192.168.1.20:47831"}, {"enabled", true}},
       "Use this computer's Tailscale IP or MagicDNS URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts an old error on all three sources before each case. A save must clear it on the saved
    // source, and a refused one must leave it on all of them, which is what the count of 0 below
    // shows.
    exec(app, "UPDATE report_sync_sources SET last_error = 'earlier failure'");
    if (c.error) {
      EXPECT_EQ(app.invoke_error("save_report_sync_source", c.args), c.error);
      EXPECT_EQ(
          scalar_int(app, "SELECT COUNT(*) FROM report_sync_sources WHERE last_error IS NULL"), 0);
      continue;
    }
    Json overview = app.invoke("save_report_sync_source", c.args);
    Json source;
    // Picks the source by its module as the command normalized it, so " Lab " given in the
    // arguments is looked up as lab.
    for (const auto& s : overview["sources"]) {
      if (s["moduleName"] == c.module) source = s;
    }
    EXPECT_EQ(source["sourceUrl"], c.url);
    EXPECT_EQ(source["enabled"], c.enabled);
    EXPECT_EQ(source["lastError"], nullptr);
  }
  // The address may be absent, but the enabled flag may not: there is no default that would switch
  // a source on or off unasked.
  EXPECT_EQ(app.invoke_error("save_report_sync_source", {{"moduleName", "lab"}}),
            "invalid args `enabled` for command `save_report_sync_source`: command "
            "save_report_sync_source missing required key enabled");
}

// --- the report feed's routes ------------------------------------------------------------------

namespace {

void configure_module(TestApp& app, const char* module) {
  // The feed routes serve the module named in this row and answer 404 for another one, or for any
  // while none is set.
  exec(app, "UPDATE lan_sync_config SET module_name = ?1, machine_role = 'client'", {module});
}

// A schedule such as H1 makes the product a controlled one, whose movements the feed lists; NULL
// with a narcotic flag of 0 makes a plain one.
void insert_product(TestApp& app, const std::string& id, const std::string& name,
                    db::Value schedule, int narcotic, const std::string& at) {
  exec(app,
       "INSERT INTO products (id, name, item_type, drug_schedule, is_narcotic, gst_percent, "
       "created_at) VALUES (?1, ?2, 'Tablet', ?3, ?4, 12, ?5)",
       {id, name, schedule, narcotic, at});
}

void insert_batch(TestApp& app, const std::string& purchase, const std::string& id,
                  const std::string& product, const std::string& at) {
  // 10 bought and 2 free make the 12 in stock, so a test can tell a quantity that includes the
  // free units from one that does not.
  exec(app,
       "INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, "
       "expiry_date, quantity, free_quantity, current_quantity, purchase_price, mrp, created_at) "
       "VALUES (?1, ?2, 1, ?3, 'B-' || ?1, '2028-01-31', 10, 2, 12, 5.5, 9, ?4)",
       {id, purchase, product, at});
}

void insert_purchase(TestApp& app, const std::string& id, const std::string& grn,
                     const std::string& at) {
  // The invoice date is the first ten characters of the given time, its day, and that is what the
  // feed later gives as the purchase's event date.
  exec(app,
       "INSERT INTO purchases (id, grn_number, invoice_number, invoice_date, total_amount, "
       "created_by, created_at) VALUES (?1, ?2, 'INV-' || ?2, substr(?3, 1, 10), 120, 'meera', ?3)",
       {id, grn, at});
}

// The bill date and the creation time are the same text, and the bill is paid in full. A test that
// needs a sale without a patient name passes nullptr.
void insert_sale(TestApp& app, const std::string& id, const std::string& bill,
                 const std::string& at, db::Value patient = "Asha") {
  exec(app,
       "INSERT INTO sales (id, bill_number, patient_name_snapshot, bill_date, gross_amount, "
       "net_amount, amount_paid, payment_status, created_by, created_at) "
       "VALUES (?1, ?2, ?3, ?4, 100, 100, 100, 'paid', 'meera', ?4)",
       {id, bill, patient, at});
}

void insert_sale_line(TestApp& app, const std::string& sale, const std::string& id,
                      const std::string& batch, const std::string& product) {
  // The name snapshot is made from the product's id and so differs from the name in the products
  // table. A reader that took the current name instead of the snapshot would be noticed.
  exec(app,
       "INSERT INTO sale_items (id, sale_id, purchase_item_id, product_id, product_name_snapshot, "
       "batch_number, expiry_date, quantity, unit_price) "
       "VALUES (?1, ?2, ?3, ?4, 'Snapshot of ' || ?4, 'B-' || ?3, '2028-01-31', 2, 10)",
       {id, sale, batch, product});
}

// Calls the route's function directly, with no HTTP in between. Without `since` it asks for
// everything, and a budget given makes the pages small. The status is checked first, with the body
// in the message, because the text of an error answer would not parse as JSON.
Json feed(TestApp& app, const std::string& module, std::optional<std::string> since = {},
          kalvix::store::FeedBudget budget = {}) {
  rs::RouteAnswer a = rs::serve_report_feed(app.pool(), "pharmacy-counter", module, since, budget);
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.content_type, "application/json");
  return Json::parse(a.body);
}

Json rows_of(const Json& answer, const std::string& dataset) {
  for (const auto& d : answer["datasets"]) {
    if (d["dataset"] == dataset) return d["rows"];
  }
  // A dataset that is missing altogether is a failure, unlike one that is there with no rows; the
  // empty array lets the caller go on after the failure is recorded.
  ADD_FAILURE() << "no dataset " << dataset;
  return Json::array();
}

// A small pharmacy: one supplier, a controlled product and a plain one, a purchase with a batch
// of each, two sales (one of the controlled product), all at fixed times.
void write_pharmacy(TestApp& app) {
  exec(app, "INSERT INTO suppliers (id, name) VALUES ('sup1', 'Medline Traders')");
  insert_product(app, "prod-h1", "Alprazolam 0.5", "H1", 0, "2026-03-01T08:00:00.000Z");
  insert_product(app, "prod-plain", "Paracetamol 500", nullptr, 0, "2026-03-01T08:00:00.000Z");
  insert_purchase(app, "pur1", "GRN/2026/03/0001", "2026-03-01T09:00:00.000Z");
  // No WHERE is needed, as there is a single purchase. The supplier is set here because
  // insert_purchase writes none.
  exec(app, "UPDATE purchases SET supplier_id = 'sup1', updated_at = '2026-03-01T09:00:00.000Z'");
  insert_batch(app, "pur1", "bat-h1", "prod-h1", "2026-03-01T09:00:00.000Z");
  insert_batch(app, "pur1", "bat-plain", "prod-plain", "2026-03-01T09:00:00.000Z");
  insert_sale(app, "sale1", "PRM/2026/03/0001", "2026-03-02T10:00:00.000Z");
  insert_sale_line(app, "sale1", "line1", "bat-h1", "prod-h1");
  insert_sale_line(app, "sale1", "line2", "bat-plain", "prod-plain");
  // Has no patient name and sells the plain product alone, so it is a row of the sales dataset
  // without a schedule movement.
  insert_sale(app, "sale2", "PRM/2026/03/0002", "2026-03-02T11:00:00.000Z", nullptr);
  insert_sale_line(app, "sale2", "line3", "bat-plain", "prod-plain");
}

}  // namespace

TEST(ReportFeed, ModuleChecksComeFirstAndHealthNeverFails) {
  TestApp app;
  // Asked before a module is set: health still answers 200 and says "unconfigured", so a caller
  // can tell a computer that is not set up from one that is not there.
  rs::RouteAnswer health = rs::feed_health(app.pool(), "lab-desk");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(
      health.body,
      R"({"machine":"lab-desk","module":"unconfigured","ok":true,"service":"kalvix-lite-report-feed"})");
  for (auto* route : {"reports", "audit"}) {
    // The audit route gets a `since` that is no number and still answers 404: the module is looked
    // at before the parameter is read.
    rs::RouteAnswer a = std::string(route) == "reports"
                            ? rs::serve_report_feed(app.pool(), "m", "lab", std::nullopt)
                            : rs::serve_audit_feed(app.pool(), "m", "lab", std::string("x"));
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "This computer's module is not configured");
    EXPECT_EQ(a.content_type.rfind("text/plain", 0), 0u);
  }

  configure_module(app, "pharmacy");
  EXPECT_EQ(Json::parse(rs::feed_health(app.pool(), "m").body)["module"], "pharmacy");
  // The module must match exactly; "Pharmacy" is refused like another module. The text names the
  // module this computer serves.
  for (const char* wrong : {"lab", "Pharmacy", "reports"}) {
    rs::RouteAnswer a = rs::serve_report_feed(app.pool(), "m", wrong, std::nullopt);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "This computer serves the 'pharmacy' module feed");
    // The module check comes before the reading of `since`.
    EXPECT_EQ(rs::serve_audit_feed(app.pool(), "m", wrong, std::string("abc")).status, 404);
  }
  struct SinceCase {
    const char* since;
    int status;
  };
  // The whole text has to be a 64-bit integer: a leading blank, a fraction, an empty text and
  // twenty nines are refused, while a sign of either kind is accepted.
  for (const SinceCase& c : std::vector<SinceCase>{{"abc", 400},
                                                   {"1.5", 400},
                                                   {" 3", 400},
                                                   {"", 400},
                                                   {"99999999999999999999", 400},
                                                   {"-3", 200},
                                                   {"+3", 200},
                                                   {"0", 200}}) {
    SCOPED_TRACE(c.since);
    rs::RouteAnswer a = rs::serve_audit_feed(app.pool(), "m", "pharmacy", std::string(c.since));
    EXPECT_EQ(a.status, c.status);
    if (c.status == 400) EXPECT_EQ(a.body, "since must be an integer");
  }

  // An unreadable configuration: the data routes fail, health says unconfigured.
  exec(app, "DROP TABLE lan_sync_config");
  ::testing::internal::CaptureStderr();
  // Both calls run while stderr is captured, after the configuration table was dropped.
  rs::RouteAnswer failed = rs::serve_report_feed(app.pool(), "m", "pharmacy", std::nullopt);
  EXPECT_EQ(Json::parse(rs::feed_health(app.pool(), "m").body)["module"], "unconfigured");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Report feed query failed");
  // The cause goes to the log of the serving computer, while the caller gets a general text
  // without the database's words.
  EXPECT_NE(err.find("Report feed query failed: no such table: lan_sync_config"),
            std::string::npos);
}

TEST(ReportFeed, PharmacyDatasetsCarryTheirRowsAndPayloads) {
  TestApp app;
  configure_module(app, "pharmacy");
  write_pharmacy(app);
  Json all = feed(app, "pharmacy");
  EXPECT_EQ(keys_of(all), (Strings{"module", "machine", "syncThrough", "datasets", "hasMore",
                                   "historyId", "counters"}));
  EXPECT_EQ(all["module"], "pharmacy");
  EXPECT_EQ(all["machine"], "pharmacy-counter");
  EXPECT_EQ(all["hasMore"], false);
  // Every dataset of the module is listed, in a fixed order, even when it has no rows:
  // sale_returns is an empty array, not a missing entry.
  EXPECT_EQ(strings(all["datasets"], "dataset"),
            (Strings{"sales", "sale_returns", "purchases", "purchase_returns", "purchase_payments",
                     "supplier_credits", "stock_batches", "products", "schedule_movements"}));
  EXPECT_EQ(rows_of(all, "sale_returns"), Json::array());
  EXPECT_EQ(strings(rows_of(all, "sales"), "recordId"), (Strings{"sale1", "sale2"}));

  Json sale = rows_of(all, "sales")[0];
  EXPECT_EQ(keys_of(sale), (Strings{"recordId", "eventDate", "isVoid", "payload"}));
  // The payload is JSON text inside the JSON answer, so it has to be parsed a second time.
  ASSERT_TRUE(sale["payload"].is_string());
  Json payload = Json::parse(sale["payload"].get<std::string>());
  EXPECT_EQ(keys_of(payload),
            (Strings{"billNumber", "billDate", "patientName", "doctorName", "grossAmount",
                     "discountAmount", "taxAmount", "netAmount", "amountPaid", "paymentStatus",
                     "billStatus", "voidReason", "voidedAt", "createdBy"}));
  EXPECT_EQ(payload["billNumber"], "PRM/2026/03/0001");
  EXPECT_EQ(payload["netAmount"], 100.0);
  EXPECT_EQ(payload["createdBy"], "meera");
  EXPECT_EQ(sale["eventDate"], "2026-03-02T10:00:00.000Z");
  EXPECT_EQ(sale["isVoid"], 0);

  Json purchase = Json::parse(rows_of(all, "purchases")[0]["payload"].get<std::string>());
  EXPECT_EQ(purchase["supplierName"], "Medline Traders");
  EXPECT_EQ(rows_of(all, "purchases")[0]["eventDate"], "2026-03-01");
  Json batch = Json::parse(rows_of(all, "stock_batches")[0]["payload"].get<std::string>());
  EXPECT_EQ(keys_of(batch),
            (Strings{"productName", "batchNumber", "expiryDate", "currentQuantity", "purchasePrice",
                     "mrp", "salePrice", "storageLocation", "archivedAt"}));

  // Controlled products only: the H1 purchase line and the H1 sale line.
  Json moves = rows_of(all, "schedule_movements");
  Strings ids = strings(moves, "recordId");
  // Sorted here because the order of the movements is not part of what this test checks.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (Strings{"purchase:bat-h1", "sale:line1"}));
  for (const auto& m : moves) {
    Json p = Json::parse(m["payload"].get<std::string>());
    EXPECT_EQ(keys_of(p),
              (Strings{"movementType", "date", "partyName", "reference", "productName",
                       "drugSchedule", "isNarcotic", "batchNumber", "expiryDate", "quantity"}));
    if (p["movementType"] == "purchase") {
      EXPECT_EQ(p["partyName"], "Medline Traders");
      EXPECT_EQ(p["quantity"], 12);  // bought and free
    } else {
      EXPECT_EQ(p["partyName"], "Asha");
      // The name comes from the sale line's snapshot, not from the products table.
      EXPECT_EQ(p["productName"], "Snapshot of prod-h1");
    }
  }

  // Cancelling a sale moves its change time: it comes again, voided, with its movement.
  std::string since = all["syncThrough"];
  // One millisecond past the end of the first window. The lower bound of a window is exclusive, so
  // a change stamped exactly at `since` would not be sent again.
  std::string changed = kalvix::support::format_iso(*kalvix::support::parse_iso(since) +
                                                    std::chrono::milliseconds(1));
  exec(app,
       "UPDATE sales SET bill_status = 'cancelled', void_reason = 'Wrong patient', "
       "voided_at = ?1, updated_at = ?1 WHERE id = 'sale1'",
       {changed});
  // The window ends at the clock's present time. Asked too early, it would close before the change
  // and the sale would be missing from it.
  ASSERT_TRUE(kalvix::testing::clock_passes(changed));  // the next window ends after it
  Json later = feed(app, "pharmacy", since);
  ASSERT_EQ(rows_of(later, "sales").size(), 1u);
  EXPECT_EQ(rows_of(later, "sales")[0]["isVoid"], 1);
  // The sale line itself was not touched; its movement comes again because the sale changed, and
  // takes the sale's void flag. The products did not change and their dataset stays empty.
  ASSERT_EQ(rows_of(later, "schedule_movements").size(), 1u);
  EXPECT_EQ(rows_of(later, "schedule_movements")[0]["recordId"], "sale:line1");
  EXPECT_EQ(rows_of(later, "schedule_movements")[0]["isVoid"], 1);
  EXPECT_EQ(rows_of(later, "products"), Json::array());
}

TEST(ReportFeed, TheWindowIsOpenBelowAndClosedAbove) {
  TestApp app;
  configure_module(app, "reception");
  // The two patients lie one millisecond apart, the smallest step these times can show, so a bound
  // on the wrong side would add or lose a row.
  with_given_times(app, [&] {
    exec(app,
         "INSERT INTO patients (id, mrn, name, legal_name, phone, created_at, record_type) VALUES "
         "('pa', 'P-000001', 'Asha', 'Asha', '1', '2026-03-01T10:00:00.000Z', 'registered'), "
         "('pw', NULL, 'Walk-in Ravi', 'Ravi', '2', '2026-03-01T10:00:00.001Z', 'walkin')");
  });
  Json all = feed(app, "reception");
  EXPECT_EQ(strings(rows_of(all, "patients_summary"), "recordId"), (Strings{"pa", "pw"}));
  // `since` equals the time of pa, which stays out, while pw one millisecond later comes: the
  // window excludes its start.
  EXPECT_EQ(strings(rows_of(feed(app, "reception", "2026-03-01T10:00:00.000Z"), "patients_summary"),
                    "recordId"),
            (Strings{"pw"}));
  // A row changed after the window's end waits for a later window.
  with_given_times(app, [&] {
    // The time lies far past any window's end, so the changed row must not be sent yet. Sending it
    // now and again later would be harmless, but moving the cursor past it would not.
    exec(app, "UPDATE patients SET updated_at = ?1, phone = '9' WHERE id = 'pa'",
         {"2999-01-01T00:00:00.000Z"});
  });
  // Starts at the time of pw, which is therefore excluded, and pa now carries the future time, so
  // nothing is left for this window.
  Json before = feed(app, "reception", "2026-03-01T10:00:00.001Z");
  EXPECT_EQ(rows_of(before, "patients_summary"), Json::array());
  EXPECT_EQ(
      strings(all["datasets"], "dataset"),
      (Strings{"patients_summary", "op_visits", "ip_admissions", "invoices", "invoice_payments"}));
  Json patient = Json::parse(rows_of(all, "patients_summary")[1]["payload"].get<std::string>());
  // Fields without a value are given as null and not left out, so a reader finds the same keys in
  // each patient.
  EXPECT_EQ(patient.dump(),
            R"({"mrn":null,"name":"Walk-in Ravi","phone":"2","age":null,"sex":null,)"
            R"("recordType":"walkin","createdAt":"2026-03-01T10:00:00.001Z"})");
}

TEST(ReportFeed, PagesNeverSplitAChangeTimeAndEndTogether) {
  TestApp app;
  configure_module(app, "pharmacy");
  // Sales at t1, t2, t2, t2, t3; a product at t2 and one at t4.
  with_given_times(app, [&] {
    // The times t1 to t4 are one millisecond apart. They have to be the given ones, as the test
    // depends on three sales sharing t2.
    insert_sale(app, "s1", "B1", "2026-03-01T10:00:00.001Z");
    for (const char* id : {"s2", "s3", "s4"})
      insert_sale(app, id, std::string("B") + id, "2026-03-01T10:00:00.002Z");
    insert_sale(app, "s5", "B5", "2026-03-01T10:00:00.003Z");
    insert_product(app, "p2", "Two", nullptr, 0, "2026-03-01T10:00:00.002Z");
    insert_product(app, "p4", "Four", nullptr, 0, "2026-03-01T10:00:00.004Z");
  });

  // Two rows fill a page, so the five sales cannot fit into one.
  kalvix::store::FeedBudget two{2, 1 << 20};
  Json first = feed(app, "pharmacy", std::nullopt, two);
  // The sales page fills at s2; s3 and s4 share its change time and come with it.
  EXPECT_EQ(first["hasMore"], true);
  // The page ends at t2, which becomes the next `since`. That bound is exclusive, so s3 and s4
  // would be lost if the page stopped after s2; that is why it holds four rows on a budget of two.
  EXPECT_EQ(first["syncThrough"], "2026-03-01T10:00:00.002Z");
  EXPECT_EQ(strings(rows_of(first, "sales"), "recordId"), (Strings{"s1", "s2", "s3", "s4"}));
  // Rows of other datasets changed after the page's end wait for the next page.
  EXPECT_EQ(strings(rows_of(first, "products"), "recordId"), (Strings{"p2"}));

  // Continues from t2 and finds s5 and p4. The end of a page holds for all datasets at once, so
  // p4, left out of the first page although its dataset had room, is not skipped here.
  Json second = feed(app, "pharmacy", first["syncThrough"].get<std::string>(), two);
  EXPECT_EQ(second["hasMore"], false);
  EXPECT_EQ(strings(rows_of(second, "sales"), "recordId"), (Strings{"s5"}));
  EXPECT_EQ(strings(rows_of(second, "products"), "recordId"), (Strings{"p4"}));
}

TEST(ReportFeed, TheAuditFeedSendsEverySourcesEventsInSeqPages) {
  TestApp app;
  configure_module(app, "lab");
  write_local_trail(app);
  // Read from the table, because write_local_trail deletes rows first and the seqs need not start
  // at 1.
  std::int64_t first = scalar_int(app, "SELECT MIN(seq) FROM audit_events");
  std::int64_t last = scalar_int(app, "SELECT MAX(seq) FROM audit_events");

  Json all = Json::parse(rs::serve_audit_feed(app.pool(), "lab-desk", "lab", std::nullopt).body);
  EXPECT_EQ(keys_of(all), (Strings{"module", "machine", "syncThrough", "events", "hasMore",
                                   "sinceId", "historyId"}));
  EXPECT_EQ(all["events"].size(), kTrail.size());  // every module's events, not only the lab's
  // For the audit feed the end is a seq, a number, where the report feed gives a time.
  EXPECT_EQ(all["syncThrough"], last);
  EXPECT_EQ(all["sinceId"], nullptr);
  EXPECT_EQ(keys_of(all["events"][4]),
            (Strings{"seq", "id", "sourceModule", "happenedAt", "actor", "action", "entity",
                     "recordId", "reason", "beforeJson", "afterJson"}));
  // The module of each event is worked out by the source and sent along, "unattributed" for an
  // entity of no module, so the receiver has nothing to derive.
  EXPECT_EQ(all["events"][4]["sourceModule"], "pharmacy");
  EXPECT_EQ(all["events"][8]["sourceModule"], "unattributed");

  Json page = Json::parse(
      rs::serve_audit_feed(app.pool(), "lab-desk", "lab", std::to_string(first + 1), 3).body);
  // `since` is the seq of e02, which is excluded, so a page of 3 holds e03 to e05 and ends at
  // first + 4. sinceId names the event found at `since`; a receiver can compare it with the one it
  // mirrored there and notice a trail that changed.
  EXPECT_EQ(strings(page["events"], "id"), (Strings{"e03", "e04", "e05"}));
  EXPECT_EQ(page["syncThrough"], first + 4);
  EXPECT_EQ(page["hasMore"], true);
  EXPECT_EQ(page["sinceId"], "e02");

  Json none = Json::parse(
      rs::serve_audit_feed(app.pool(), "lab-desk", "lab", std::to_string(last + 7)).body);
  EXPECT_EQ(none["events"], Json::array());
  // Asked past its last event, the feed gives back the `since` it was asked with, not its own
  // lower maximum.
  EXPECT_EQ(none["syncThrough"], last + 7);
  EXPECT_EQ(none["hasMore"], false);
  // A negative since sends the trail from its start.
  Json negative = Json::parse(rs::serve_audit_feed(app.pool(), "lab-desk", "lab", "-3").body);
  EXPECT_EQ(negative["events"].size(), kTrail.size());
}

// --- pulling a source ----------------------------------------------------------------------------

namespace {

// A source installation's report feed on this machine's loopback, without the Tailnet checks,
// so that a pull can be driven in-process. A route can be replaced, and the page budget made
// small.
class LoopbackSource {
 public:
  // Holds its own share of the source's pool, which the server's threads use to answer. The
  // machine name is what a pull later records as lastMachine.
  explicit LoopbackSource(TestApp& source, std::string machine = "pharmacy-counter")
      : pool_(source.app().state().pool()), machine_(std::move(machine)) {
    server_.Get("/sync/reports/health",
                [this](const httplib::Request& req, httplib::Response& res) {
                  httplib::Server::Handler handler;
                  {
                    std::lock_guard lock(mu_);
                    if (overrides_.count("health")) handler = overrides_["health"];
                  }
                  // The handler is copied under the lock and run after it is released: a slow
                  // replacement would otherwise block a test that reads the recorded requests
                  // meanwhile.
                  if (handler) return handler(req, res);
                  rs::RouteAnswer a = rs::feed_health(*pool_, machine_);
                  res.status = a.status;
                  res.set_content(a.body, a.content_type.c_str());
                });
    // The first capture is the feed and the second the module. Health has a route of its own and
    // does not match here, as this path needs a part after the feed's name.
    server_.Get(R"(/sync/(reports|audit)/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) { route(req, res); });
    // The system picks a free port, so several sources can be served side by side. The port is
    // known before the thread starts, as binding and listening are separate steps.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop has started: wait for it, or the join could hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackSource() {
    // stop() makes listen_after_bind return, which lets the join end; a std::thread destroyed
    // while still joinable would end the program.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void budget(kalvix::store::FeedBudget b) {
    std::lock_guard lock(mu_);
    budget_ = b;
  }
  // The key is "reports", "audit" or "health". Passing nullptr stores an empty handler, which the
  // routes treat as none, so the real feed answers again.
  void replace(const std::string& feed, httplib::Server::Handler handler) {
    std::lock_guard lock(mu_);
    overrides_[feed] = std::move(handler);
  }
  // Returns a copy taken under the lock, as the server's thread may add to the list at any time.
  // The list keeps the order of the requests, with an empty text for one without the parameter.
  Strings since_sent(const std::string& feed) {
    std::lock_guard lock(mu_);
    return since_[feed];
  }
  // The counters each request of the feed told the source (the `counter` parameters).
  std::vector<Strings> counters_sent(const std::string& feed) {
    std::lock_guard lock(mu_);
    return held_[feed];
  }

 private:
  void route(const httplib::Request& req, httplib::Response& res) {
    std::string feed = req.matches[1];
    httplib::Server::Handler handler;
    kalvix::store::FeedBudget budget;
    {
      std::lock_guard lock(mu_);
      // Recorded before any handler runs, so a request shows up here even while its answer is
      // still being delayed, and also when a replaced route answers it.
      since_[feed].push_back(req.get_param_value("since"));
      held_[feed].push_back(rs::counters_told(req).counters);
      if (overrides_.count(feed)) handler = overrides_[feed];
      budget = budget_;
    }
    if (handler) return handler(req, res);
    // An absent parameter stays nullopt and so differs from an empty one, which the audit route
    // would refuse as no integer.
    std::optional<std::string> since;
    if (req.has_param("since")) since = req.get_param_value("since");
    // The budget and the counters told go to the report feed alone; the audit feed keeps its own
    // page size, whatever a test sets as budget.
    rs::RouteAnswer a = feed == "reports"
                            ? rs::serve_report_feed(*pool_, machine_, req.matches[2], since, budget,
                                                    rs::counters_told(req))
                            : rs::serve_audit_feed(*pool_, machine_, req.matches[2], since);
    res.status = a.status;
    res.set_content(a.body, a.content_type.c_str());
  }

  db::PoolPtr pool_;
  std::string machine_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  kalvix::store::FeedBudget budget_;
  std::map<std::string, httplib::Server::Handler> overrides_;
  std::map<std::string, Strings> since_;
  std::map<std::string, std::vector<Strings>> held_;
};

void point_at(TestApp& reports, const std::string& module, const std::string& url,
              bool enabled = true) {
  // Writes the row directly, since save_report_sync_source refuses a host off the Tailnet. It also
  // stores the text as given, so trailing slashes reach the pull.
  exec(reports,
       "UPDATE report_sync_sources SET source_url = ?2, enabled = ?3 WHERE module_name = ?1",
       {module, url, enabled ? 1 : 0});
}

// Reads the status through the overview command, so a test sees what a caller would see. A module
// that is not listed gives null.
Json source_status(TestApp& reports, const std::string& module) {
  Json overview = reports.invoke("get_report_sync_overview");
  for (const auto& s : overview["sources"]) {
    if (s["moduleName"] == module) return s;
  }
  return nullptr;
}

std::int64_t mirrored(TestApp& reports, const std::string& dataset) {
  // Counts over all source modules; the tests that use it pull datasets from one source, so the
  // number is that source's.
  return scalar_int(reports, "SELECT COUNT(*) FROM report_mirror_records WHERE dataset = ?1",
                    {dataset});
}

std::string mirror_payload(TestApp& reports, const std::string& dataset, const std::string& id) {
  return scalar_text(reports,
                     "SELECT payload_json FROM report_mirror_records WHERE dataset = ?1 AND "
                     "record_id = ?2",
                     {dataset, id});
}

// The text must be a valid time, as the parsed value is used without a check. Hours can be passed
// too, since they convert to seconds without loss.
std::string earlier(const std::string& iso, std::chrono::seconds by) {
  return kalvix::support::format_iso(*kalvix::support::parse_iso(iso) - by);
}

}  // namespace

TEST(ReportPull, RowsAndEventsAreMirroredVoidsArriveAndResentRowsReplace) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  write_pharmacy(source);
  LoopbackSource served(source);
  point_at(reports, "pharmacy", served.url() + "//");

  Json overview = reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  Json status = source_status(reports, "pharmacy");
  // The source writes audit events of its own while write_pharmacy fills it; they are counted, not
  // assumed. The assertion after it keeps the comparisons below from passing on zero events.
  std::int64_t events = scalar_int(source, "SELECT COUNT(*) FROM audit_events");
  ASSERT_GT(events, 0);
  EXPECT_EQ(status["lastError"], nullptr);
  EXPECT_EQ(status["lastMachine"], "pharmacy-counter");
  EXPECT_NE(status["lastSyncAt"], nullptr);
  EXPECT_EQ(mirrored(reports, "sales"), 2);
  EXPECT_EQ(mirrored(reports, "schedule_movements"), 2);
  EXPECT_EQ(status["auditCount"], events);
  EXPECT_EQ(status["auditCursor"],
            std::to_string(scalar_int(source, "SELECT MAX(seq) FROM audit_events")));
  std::int64_t first_count = status["recordsReceived"];
  // What was received is the mirrored rows and the events together. On a first pull nothing is
  // sent twice, so it equals what is stored.
  EXPECT_EQ(first_count, status["mirrorCount"].get<std::int64_t>() + events);
  EXPECT_EQ(served.since_sent("reports"), Strings{kEpoch});  // trailing slashes left out
  EXPECT_EQ(served.since_sent("audit"), Strings{"0"});
  std::string cursor = status["reportCursor"];

  // The sale is voided and another's payment changes: both come again and replace their rows.
  std::string now = kalvix::support::now_iso();
  // No change time is given here; the source's change clock stamps both updates, which brings the
  // two sales into the next window.
  exec(source,
       "UPDATE sales SET bill_status = 'cancelled', void_reason = 'Wrong patient', voided_at = ?1 "
       "WHERE id = 'sale1'",
       {now});
  exec(source, "UPDATE sales SET amount_paid = 40, payment_status = 'partial' WHERE id = 'sale2'");
  // A row stamped before the last window closed but committed after it was read.
  insert_sale(source, "late", "PRM/2026/03/0099", earlier(cursor, std::chrono::seconds(60)));

  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // Two sales before and the late one now: the two that came again replaced their rows instead of
  // adding to them.
  EXPECT_EQ(mirrored(reports, "sales"), 3);
  EXPECT_EQ(
      scalar_int(reports, "SELECT is_void FROM report_mirror_records WHERE record_id = 'sale1'"),
      1);
  EXPECT_EQ(Json::parse(mirror_payload(reports, "sales", "sale1"))["voidReason"], "Wrong patient");
  EXPECT_EQ(Json::parse(mirror_payload(reports, "sales", "sale2"))["amountPaid"], 40.0);
  // The movement of the voided sale was sent again with it and is now marked void as well,
  // although its sale line did not change.
  EXPECT_EQ(scalar_int(reports,
                       "SELECT is_void FROM report_mirror_records WHERE record_id = 'sale:line1'"),
            1);
  // The second pull asked from two minutes before its cursor.
  EXPECT_EQ(served.since_sent("reports").back(), earlier(cursor, std::chrono::seconds(120)));
  Json voids = reports.invoke("list_mirror_audit_events",
                              {{"sourceModule", "pharmacy"}, {"action", "void"}});
  ASSERT_EQ(voids["total"], 1);
  EXPECT_EQ(voids["events"][0]["recordId"], "sale1");
  EXPECT_EQ(voids["events"][0]["reason"], "Wrong patient");
  EXPECT_EQ(voids["events"][0]["sourceMachine"], "pharmacy-counter");
  // recordsReceived adds up over the pulls and counts rows that came again, so it can be larger
  // than what the mirror holds.
  EXPECT_GT(source_status(reports, "pharmacy")["recordsReceived"].get<std::int64_t>(), first_count);
}

TEST(ReportPull, APullReadsEveryPageUntilCaughtUp) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  for (int i = 1; i <= 7; ++i) {
    insert_sale(source, "s" + std::to_string(i), "B" + std::to_string(i),
                "2026-03-01T10:00:00.00" + std::to_string(i) + "Z");
  }
  // The inserts above may already have left events in the trail, so the expected end is this value
  // plus the 12,000 added below.
  std::int64_t base = scalar_int(source, "SELECT COALESCE(MAX(seq), 0) FROM audit_events");
  exec(source,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
       "INSERT INTO audit_events (happened_at, action, entity, record_id) "
       "SELECT '2026-03-01T08:00:00.000Z', 'insert', 'products', 'p' || i FROM n");
  LoopbackSource served(source);
  served.budget({3, 1 << 20});
  point_at(reports, "pharmacy", served.url());

  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  EXPECT_EQ(mirrored(reports, "sales"), 7);
  // Pages of three end at the third and sixth millisecond, and the seventh sale comes with the
  // last page. Within one pull the next page starts exactly where the last ended; the overlap of
  // two minutes belongs to the start of a pull.
  EXPECT_EQ(served.since_sent("reports"),
            (Strings{kEpoch, "2026-03-01T10:00:00.003Z", "2026-03-01T10:00:00.006Z"}));
  std::int64_t last = base + 12000;
  // The audit feed is not bound by the budget set here and sends 5,000 events a page: 5,000,
  // 5,000, and the rest with the third request.
  EXPECT_EQ(served.since_sent("audit"),
            (Strings{"0", std::to_string(5000), std::to_string(10000)}));
  EXPECT_EQ(scalar_int(reports, "SELECT COUNT(*) FROM report_mirror_audit_events"), last);
  Json status = source_status(reports, "pharmacy");
  EXPECT_EQ(status["auditCursor"], std::to_string(last));
  EXPECT_EQ(status["recordsReceived"], 7 + last);
}

TEST(ReportPull, ASourceRestoredFromABackupKeepsMirroring) {
  TestApp source;
  TestApp reports;
  configure_module(source, "lab");
  write_local_trail(source);
  LoopbackSource served(source, "lab-desk");
  point_at(reports, "lab", served.url());
  reports.invoke("sync_report_source_now", {{"moduleName", "lab"}});
  EXPECT_EQ(scalar_int(reports, "SELECT COUNT(*) FROM report_mirror_audit_events"), 10);
  // The highest seq the pull has seen, and so the audit cursor of the mirror before the source
  // goes back.
  std::int64_t top = scalar_int(source, "SELECT MAX(seq) FROM audit_events");

  // As a restore of an earlier backup leaves it: the last four events gone and their seqs
  // handed out again, to new events.
  exec(source, "DELETE FROM audit_events WHERE seq > ?1", {top - 4});
  // The table takes new seqs from this entry, so deleting rows alone would not hand old ones out
  // again. Set to top - 4, it gives the two new events top - 3 and top - 2.
  exec(source, "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'audit_events'", {top - 4});
  for (const char* id : {"n1", "n2"}) {
    exec(source,
         "INSERT INTO audit_events (id, happened_at, action, entity, record_id) "
         "VALUES (?1, '2026-03-05T09:00:00.000Z', 'insert', 'lab_reports', ?1)",
         {id});
  }
  ::testing::internal::CaptureStderr();
  reports.invoke("sync_report_source_now", {{"moduleName", "lab"}});
  std::string err = ::testing::internal::GetCapturedStderr();
  // The cursor now stands past the end of the source's trail. Going on from it would miss n1 and
  // n2, so the pull starts over from 0 within the same call and says so in the log.
  EXPECT_NE(err.find("reading it again from the start"), std::string::npos) << err;
  Json page = reports.invoke("list_mirror_audit_events", {{"sourceModule", "lab"}, {"limit", 2}});
  EXPECT_EQ(strings(page["events"], "id"), (Strings{"n2", "n1"}));
  // The ten mirrored before and the two new ones. The four events the source lost stay in the
  // mirror, and the six read again do not appear twice.
  EXPECT_EQ(scalar_int(reports, "SELECT COUNT(*) FROM report_mirror_audit_events"), 12);
  Json status = source_status(reports, "lab");
  EXPECT_EQ(status["auditCursor"], std::to_string(top - 2));
  // The datasets are read again from the start at the next pull.
  EXPECT_EQ(status["reportCursor"], kEpoch);
  EXPECT_EQ(served.since_sent("audit").back(), "0");

  // From then on the pull goes on from the new events.
  reports.invoke("sync_report_source_now", {{"moduleName", "lab"}});
  // The cursor and the source's trail agree again, so the pull asks from the cursor and not from
  // the start.
  EXPECT_EQ(served.since_sent("audit").back(), std::to_string(top - 2));
  EXPECT_EQ(source_status(reports, "lab")["lastError"], nullptr);
}

// A source's change clock never goes back: a feed ending before the cursor comes from a source
// that went back (its data moved to another computer, or an older program whose clock was set
// back), which may hold rows stamped between the two that never came. The datasets are read
// again from the start at once, in the same pull; a truncated page's end, behind the cursor, is
// kept.
TEST(ReportPull, AFeedEndingBeforeTheCursorIsReadAgainFromTheStartAtOnce) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  write_pharmacy(source);
  LoopbackSource served(source);
  point_at(reports, "pharmacy", served.url());
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // Kept as the point of comparison: the times expected below are given as distances from it.
  const std::string cursor = source_status(reports, "pharmacy")["reportCursor"];

  kalvix::db::PoolPtr pool = source.app().state().pool();
  // Takes the real answer and changes its end alone, so the rows remain right and the pull's
  // reaction is to the time only.
  served.replace("reports", [&](const httplib::Request& req, httplib::Response& res) {
    Json answer = Json::parse(
        rs::serve_report_feed(*pool, "pharmacy-counter", "pharmacy", req.get_param_value("since"))
            .body);
    answer["syncThrough"] = earlier(cursor, std::chrono::hours(1));
    // As an older build answers: no history named.
    answer.erase("historyId");
    res.set_content(answer.dump(), "application/json");
  });
  ::testing::internal::CaptureStderr();
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("reading everything again from the start"), std::string::npos) << err;
  // The first request is from the first pull. The second pull adds two: one from its cursor less
  // the overlap, whose answer ends an hour too early, and at once another from the start.
  EXPECT_EQ(served.since_sent("reports"),
            (Strings{kEpoch, earlier(cursor, std::chrono::seconds(120)), kEpoch}));
  EXPECT_EQ(mirrored(reports, "sales"), 2);
  // After the full reading the cursor is the source's earlier end, even though that moves it back:
  // it now follows the clock of the source as it is.
  EXPECT_EQ(source_status(reports, "pharmacy")["reportCursor"],
            earlier(cursor, std::chrono::hours(1)));
  EXPECT_EQ(source_status(reports, "pharmacy")["lastError"], nullptr);

  served.replace("reports", nullptr);
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // One hour back from the old cursor, and the usual 120 seconds of overlap on top.
  EXPECT_EQ(served.since_sent("reports").back(),
            earlier(cursor, std::chrono::hours(1) + std::chrono::seconds(120)));
  // With the real feed answering again the cursor passes its old value. The times are texts of one
  // fixed form, so comparing them as texts orders them by time.
  EXPECT_GT(source_status(reports, "pharmacy")["reportCursor"].get<std::string>(), cursor);

  // A source of another history (restored, reset or replaced) is read from the start, whatever
  // its times say.
  served.replace("reports", [&](const httplib::Request& req, httplib::Response& res) {
    Json answer = Json::parse(
        rs::serve_report_feed(*pool, "pharmacy-counter", "pharmacy", req.get_param_value("since"))
            .body);
    // The answer's times are left as they are, so the history's name alone makes the pull start
    // over.
    answer["historyId"] = "another";
    res.set_content(answer.dump(), "application/json");
  });
  // Its audit trail too, whatever the event at the cursor.
  served.replace("audit", [&](const httplib::Request& req, httplib::Response& res) {
    Json answer = Json::parse(
        rs::serve_audit_feed(*pool, "pharmacy-counter", "pharmacy", req.get_param_value("since"))
            .body);
    answer["historyId"] = "another";
    res.set_content(answer.dump(), "application/json");
  });
  // The numbers of requests so far, so that those of the next pull can be counted apart from the
  // earlier ones.
  const std::size_t asked = served.since_sent("reports").size();
  const std::size_t asked_audit = served.since_sent("audit").size();
  ::testing::internal::CaptureStderr();
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the source answers from another history (another, the cursor was read "
                     "from "),
            std::string::npos)
      << err;
  // One request from the cursor, which shows the other history, and one from the start. There is
  // no third: the name is taken over with the new reading, and the same name in the next answer is
  // no surprise.
  EXPECT_EQ(served.since_sent("reports").size(), asked + 2);
  EXPECT_EQ(served.since_sent("reports").back(), kEpoch);
  // The history is kept for each feed by itself; the subquery orders the two rows so that the
  // joined text is the same on each run.
  EXPECT_EQ(scalar_text(reports,
                        "SELECT group_concat(feed || '=' || history_id, ' ') FROM (SELECT * FROM "
                        "report_sync_cursors WHERE source_module = 'pharmacy' ORDER BY feed)",
                        {}),
            "audit=another reports=another");
  const Strings audit = served.since_sent("audit");
  ASSERT_EQ(audit.size(), asked_audit + 2);
  // The pull first asked from its audit cursor, since it cannot know of the other history before
  // an answer names it, and then from 0.
  EXPECT_NE(audit[asked_audit], "0");
  EXPECT_EQ(audit.back(), "0");
  EXPECT_NE(err.find("Report sync from pharmacy: the source's audit trail changed under its "
                     "cursor"),
            std::string::npos)
      << err;
}

// A report feed whose `syncThrough` lies further ahead of this computer's clock than the clocks
// of one clinic differ (a stand-in's, or a clock once set years ahead) is no time its source
// could have given: its rows are mirrored, but the cursor stays, so that the source's changes
// after it arrive with the next pull.
TEST(ReportPull, AFeedEndingFarAheadOfThisClockIsAppliedWithoutMovingTheCursor) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  write_pharmacy(source);
  LoopbackSource served(source);
  point_at(reports, "pharmacy", served.url());
  kalvix::db::PoolPtr pool = source.app().state().pool();
  served.replace("reports", [&](const httplib::Request& req, httplib::Response& res) {
    Json answer = Json::parse(
        rs::serve_report_feed(*pool, "pharmacy-counter", "pharmacy", req.get_param_value("since"))
            .body);
    // Far beyond the 48 hours by which a source may be ahead, whenever the test runs.
    answer["syncThrough"] = "2200-01-01T00:00:00.000Z";
    res.set_content(answer.dump(), "application/json");
  });
  ::testing::internal::CaptureStderr();
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Report sync from pharmacy: the source's syncThrough "
                     "2200-01-01T00:00:00.000Z lies ahead of this computer's clock by more than 48 "
                     "hours; its rows are applied and the cursor stays at " +
                     std::string(kEpoch)),
            std::string::npos)
      << err;
  EXPECT_EQ(mirrored(reports, "sales"), 2);
  // Had the cursor moved to the far time, the next pull would ask for changes after it and the
  // source would have none to send for as long. Kept at the start, it makes the next pull read
  // everything again, which only replaces rows already there.
  EXPECT_EQ(source_status(reports, "pharmacy")["reportCursor"], kEpoch);
  EXPECT_EQ(source_status(reports, "pharmacy")["lastError"], nullptr);

  served.replace("reports", nullptr);
  // Written after the pull with the far time and stamped now: this is the row that would be lost
  // if that time had become the cursor.
  insert_sale(source, "after", "PRM/2026/03/0077", kalvix::support::now_iso());
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  EXPECT_EQ(mirrored(reports, "sales"), 3);
  EXPECT_EQ(served.since_sent("reports").back(), kEpoch);
  EXPECT_LT(source_status(reports, "pharmacy")["reportCursor"].get<std::string>(), "2200");
}

namespace {

// The UTC month `months` from now's, as a document number writes it: YYYY/MM.
std::string number_month(int months = 0) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Counts months from year 0 so that an offset can cross a year: December plus 1 gives (year * 12
  // + 11) + 1, whose quotient by 12 is the next year and whose remainder 0 is written as month 01.
  const int index = (tm.tm_year + 1900) * 12 + tm.tm_mon + months;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d/%02d", index / 12, index % 12 + 1);
  return buf;
}

// The counter key of a document number: PRM/2026/12/0042 is counted under PRM-202612.
std::string key_of(const std::string& number) {
  const std::size_t slash = number.find('/');
  // After the first slash come four digits of the year, a slash that is stepped over, and two
  // digits of the month. The serial after them is left out, since all numbers of a month share one
  // counter.
  return number.substr(0, slash) + "-" + number.substr(slash + 1, 4) + number.substr(slash + 6, 2);
}

// next_value is the serial the next document will get, not the last one used: after /0001 it is 2.
// A counter without a row reads as 0, a value that no used counter has here.
std::int64_t counter(TestApp& app, const std::string& key) {
  auto row = app.pool().acquire()->fetch_optional(
      "SELECT next_value FROM counters WHERE counter_key = ?1", {key});
  return row ? (*row)[0].as_int() : 0;
}

}  // namespace

// The numbers an older build's reports computer tells it holds of this computer's sequences
// (`held`): each counter they name goes on after them, with a line in the log; a number of
// another form, or one no counter could go on from, is ignored with a line; a number below the
// counter changes nothing.
TEST(ReportFeed, NumbersTheReportsComputerHoldsAreNeverHandedOutAgain) {
  TestApp source;
  configure_module(source, "pharmacy");
  const std::string m = number_month();
  // Moves the PRM counter to 2, so the numbers told below meet a counter that exists, while SRT
  // and GRN have not handed out any number yet.
  const std::string first = kalvix::store::next_document_number(source.pool(), "PRM");
  EXPECT_EQ(first, "PRM/" + m + "/0001");

  // One number of each kind that is accepted: a series ahead of its counter, two series without
  // one, and a patient number, which has neither year nor month and its own counter.
  const Strings told = {"PRM/" + m + "/0007", "SRT/" + m + "/0002", "P-000009",
                        "GRN/" + m + "/9000"};
  ::testing::internal::CaptureStderr();
  // The last argument holds the counters told, the numbers told and the address to name in the
  // log. Here the first list is empty, as an older build tells numbers only.
  rs::RouteAnswer a = rs::serve_report_feed(source.pool(), "pharmacy-counter", "pharmacy",
                                            std::nullopt, {}, {{}, told, "100.101.1.4"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.status, 200) << a.body;
  // A number told is one already used, so the counter goes to the one after it: 7 gives 8, and
  // 9000 gives 9001.
  for (const std::string& n : {"PRM/" + m + "/0008", "SRT/" + m + "/0003", std::string("P-000010"),
                               "GRN/" + m + "/9001"}) {
    EXPECT_NE(err.find("; this computer's next number of it is " + n), std::string::npos) << err;
  }
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "PRM"), "PRM/" + m + "/0008");
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "SRT"), "SRT/" + m + "/0003");
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "GRN"), "GRN/" + m + "/9001");
  // The patient counter holds 10 after P-000009 was told, again the next value and not the last.
  EXPECT_EQ(counter(source, "patient_mrn"), 10);

  // Each entry breaks the form in one way: an unknown or lower-case series, a month outside 01 to
  // 12, a serial of fewer than four digits or with a needless zero in front, a short year, serial
  // zero, a serial too long to count from, a counter key in place of a number, an extra part, a
  // sign, and a patient number that is too short.
  const Strings not_numbers = {
      "ABC/" + m + "/0001",
      "prm/" + m + "/0001",
      "PRM/2026/13/0001",
      "PRM/2026/00/0001",
      "PRM/" + m + "/42",
      "PRM/" + m + "/00042",
      "PRM/26/12/0001",
      "PRM/" + m + "/0000",
      "PRM/" + m + "/1234567890123456789",
      "PRM-202612",
      "PRM/" + m + "/0042/1",
      "PRM/" + m + "/-042",
      "P-42",
  };
  // Told one at a time, so that each captured log belongs to a single entry, which it quotes.
  for (const std::string& n : not_numbers) {
    SCOPED_TRACE(n);
    ::testing::internal::CaptureStderr();
    rs::serve_report_feed(source.pool(), "pharmacy-counter", "pharmacy", std::nullopt, {},
                          {{}, {n}, "100.101.1.4"});
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Report feed: 100.101.1.4 told a number this computer does not hand out; "
                       "ignored: \"" +
                       n + "\""),
              std::string::npos)
        << err;
  }
  // A number the counter has passed, and a request for another module, change nothing.
  rs::serve_report_feed(source.pool(), "pharmacy-counter", "pharmacy", std::nullopt, {},
                        {{}, {"PRM/" + m + "/0003"}, "100.101.1.4"});
  rs::RouteAnswer other =
      rs::serve_report_feed(source.pool(), "pharmacy-counter", "lab", std::nullopt, {},
                            {{}, {"PRM/" + m + "/0099"}, "x"});
  EXPECT_EQ(other.status, 404);
  // 0008 was the last one handed out. 0003 did not set the counter back, and 0099 came with a
  // request refused for its module, so it was never looked at.
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "PRM"), "PRM/" + m + "/0009");
  // The entry with month 13 has not created a counter for a month that does not exist.
  EXPECT_EQ(counter(source, "PRM-202613"), 0);
}

// Every page of the feed carries the source's history and its counters of the series in play,
// and the counters a reports computer tells raise the source's where they are behind: a month's
// serial past /9999 as any other.
TEST(ReportFeed, EachPageCarriesTheSourcesHistoryAndCountersAndTakesThoseTold) {
  TestApp source;
  configure_module(source, "pharmacy");
  const std::string m = number_month();
  const std::string prm = key_of("PRM/" + m + "/0001");
  // Three numbers handed out leave the counter at 4, the value the page is expected to carry.
  for (int i = 0; i < 3; ++i) kalvix::store::next_document_number(source.pool(), "PRM");
  // A counter of an earlier month, which the page carries as well, and not just the ones in use
  // now.
  exec(source, "INSERT INTO counters (counter_key, next_value) VALUES ('GRN-202402', 2)");
  Json page = Json::parse(
      rs::serve_report_feed(source.pool(), "pharmacy-counter", "pharmacy", std::nullopt).body);
  EXPECT_EQ(page["historyId"],
            scalar_text(source, "SELECT history_id FROM installation_history", {}));
  EXPECT_EQ(page["historyId"].get<std::string>().size(), 32u);
  EXPECT_EQ(page["counters"].dump(), (Json{{prm, 4}, {"GRN-202402", 2}}).dump());

  ::testing::internal::CaptureStderr();
  rs::RouteAnswer a =
      rs::serve_report_feed(source.pool(), "pharmacy-counter", "pharmacy", std::nullopt, {},
                            {{prm + ":10007", "GRN-202402:1", "SRT-" + prm.substr(4) + ":3"},
                             {"PRM/" + m + "/0099"},
                             "100.101.1.4"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.status, 200) << a.body;
  // A counter told at 10007 is the next value itself, so that number comes next. A held number
  // would have given the one after it.
  EXPECT_NE(err.find("Report feed: 100.101.1.4 told counter " + prm +
                     " at 10007; this computer's next number of it is PRM/" + m + "/10007"),
            std::string::npos)
      << err;
  // Two lines, for PRM and SRT: neither the GRN counter, which was already past the value told,
  // nor the number 0099 leaves one.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  // The page that answers the request shows the raised value, so the counters told are applied
  // before the page's own are read.
  EXPECT_EQ(Json::parse(a.body)["counters"][prm], 10007);
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "PRM"), "PRM/" + m + "/10007");
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "SRT"), "SRT/" + m + "/0003");
  EXPECT_EQ(counter(source, "GRN-202402"), 2);
  // A request for another module raises nothing.
  rs::RouteAnswer other = rs::serve_report_feed(source.pool(), "pharmacy-counter", "lab",
                                                std::nullopt, {}, {{prm + ":20000"}, {}, "x"});
  EXPECT_EQ(other.status, 404);
  // One more than the 10007 handed out above; the 20000 told with the refused request had no
  // effect.
  EXPECT_EQ(counter(source, prm), 10008);
}

// Each pull tells the source, with its first request, the counters its pages carried (the
// highest value seen of each), kept by the source's module whatever its address: a source that
// went back raises them and hands out none of those numbers again. A number series passes over a
// number a document of its own carries (an old system's bill an import brought in).
TEST(ReportPull, EachPullTellsTheSourceTheCountersItsPagesCarried) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  const std::string m = number_month();
  const std::string prm = key_of("PRM/" + m + "/0001");
  // Five numbers bring the counter to 6, which is how it appears in the expected list below.
  for (int i = 0; i < 5; ++i) kalvix::store::next_document_number(source.pool(), "PRM");
  exec(source, "INSERT INTO counters (counter_key, next_value) VALUES ('PRM-202402', 5)");
  LoopbackSource served(source);
  point_at(reports, "pharmacy", served.url());

  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // One request was made and it told nothing: before the first page there are no counters the
  // reports computer could know.
  EXPECT_EQ(served.counters_sent("reports"), std::vector<Strings>{Strings{}});
  const Strings expected = {prm + ":6", "PRM-202402:5"};
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  EXPECT_EQ(served.counters_sent("reports").back(), expected);

  // As a restore of an older backup leaves it, on a new address: the counters went back, and an
  // old system's bill numbered like this month's seventh was imported.
  exec(source, "UPDATE counters SET next_value = 2 WHERE counter_key LIKE 'PRM-%'");
  insert_sale(source, "old-bill", "PRM/" + m + "/0007", kalvix::support::now_iso());
  // A second server on the same database stands for the new address; its own record of requests
  // starts empty, so its first entry is the first request after the move.
  LoopbackSource moved(source);
  point_at(reports, "pharmacy", moved.url());
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  EXPECT_EQ(moved.counters_sent("reports").front(), expected);
  // The counters go with the report requests only, so those of the audit feed carry none.
  for (const Strings& audit : moved.counters_sent("audit")) EXPECT_EQ(audit, Strings{});
  // The source is back at 6 and hands out 0006. 0007 is carried by the imported bill and passed
  // over, which makes the next one 0008.
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "PRM"), "PRM/" + m + "/0006");
  EXPECT_EQ(kalvix::store::next_document_number(source.pool(), "PRM"), "PRM/" + m + "/0008");
  EXPECT_EQ(counter(source, "PRM-202402"), 5);
}

// A report feed whose `syncThrough` is no time this computer can keep is refused whole: nothing
// of it is mirrored, the cursor stays, and the source's status says why.
TEST(ReportPull, AFeedWhoseSyncThroughIsNotATimeIsRefusedAndChangesNothing) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  write_pharmacy(source);
  LoopbackSource served(source);
  point_at(reports, "pharmacy", served.url());
  // A text that is no time, a time without milliseconds, a day that February does not have, and a
  // well-formed time whose year is too far ahead to be kept.
  for (const char* bad : {"garbage", "2026-03-02T10:00:00Z", "2026-02-30T10:00:00.000Z",
                          "2263-01-01T00:00:00.000Z"}) {
    SCOPED_TRACE(bad);
    // The text is captured by value, since the handler is stored in the server and outlives this
    // turn of the loop.
    served.replace("reports", [&, bad](const httplib::Request& req, httplib::Response& res) {
      Json answer = Json::parse(rs::serve_report_feed(source.pool(), "pharmacy-counter", "pharmacy",
                                                      req.get_param_value("since"))
                                    .body);
      answer["syncThrough"] = bad;
      res.set_content(answer.dump(), "application/json");
    });
    const std::string error =
        reports.invoke_error("sync_report_source_now", {{"moduleName", "pharmacy"}});
    // The refused text is quoted in the error, so the status tells which value the source sent.
    EXPECT_EQ(error, std::string("Invalid report feed response: its syncThrough \"") + bad +
                         "\" is not a time this computer can keep");
    Json status = source_status(reports, "pharmacy");
    EXPECT_EQ(status["lastError"], error);
    EXPECT_EQ(status["reportCursor"], kEpoch);
    // The rows of the answer were well formed, and still none is kept: the end is checked before
    // the first row is written.
    EXPECT_EQ(status["mirrorCount"], 0);
  }
  served.replace("reports", nullptr);
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // The next good pull clears the error that the refused ones left, and brings the sales that were
  // held back.
  EXPECT_EQ(source_status(reports, "pharmacy")["lastError"], nullptr);
  EXPECT_EQ(mirrored(reports, "sales"), 2);
}

TEST(ReportPull, FailuresAreRecordedAndKeepWhatCommitted) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  write_pharmacy(source);
  LoopbackSource served(source);
  point_at(reports, "pharmacy", served.url());
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // The status after a complete pull; the failed one below is compared with it field by field.
  Json good = source_status(reports, "pharmacy");

  // The audit feed fails after the report phase committed.
  served.replace("audit", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("busy", "text/plain");
  });
  // Gives the report phase a row to commit before the audit phase fails.
  insert_sale(source, "sale3", "PRM/2026/03/0003", kalvix::support::now_iso());
  std::string error = reports.invoke_error("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // The address in the error is the one asked for, with the audit cursor unchanged in it: unlike
  // the reports, the audit trail is asked for without an overlap.
  EXPECT_EQ(error,
            "Audit feed was rejected: HTTP status server error (503 Service Unavailable) "
            "for url (" +
                served.url() +
                "/sync/audit/pharmacy?since=" + good["auditCursor"].get<std::string>() + ")");
  Json after = source_status(reports, "pharmacy");
  EXPECT_EQ(after["lastError"], error);
  EXPECT_EQ(after["lastSyncAt"], good["lastSyncAt"]);
  // The time of the last sync and the count belong to a pull that finished, so both stay, although
  // the report phase moved its cursor and mirrored the third sale. That sale is not lost for the
  // next pull, which replaces it if it comes again.
  EXPECT_EQ(after["recordsReceived"], good["recordsReceived"]);
  EXPECT_EQ(after["auditCursor"], good["auditCursor"]);
  EXPECT_NE(after["reportCursor"], good["reportCursor"]);
  EXPECT_EQ(mirrored(reports, "sales"), 3);

  struct Case {
    const char* name;
    httplib::Server::Handler reports_route;
    std::string error_start;
  };
  // The feed is read strictly: a key given twice or a flag sent as true instead of 1 fails the
  // whole answer, with the same text as a page that is no JSON at all.
  const std::vector<Case> cases = {
      {"not JSON",
       [](const httplib::Request&, httplib::Response& res) {
         res.set_content("<html>", "text/html");
       },
       "Invalid report feed response: error decoding response body"},
      {"a key given twice",
       [](const httplib::Request&, httplib::Response& res) {
         res.set_content(R"({"module":"pharmacy","machine":"m","machine":"n","syncThrough":"x",)"
                         R"("datasets":[]})",
                         "application/json");
       },
       "Invalid report feed response: error decoding response body"},
      {"a flag as a boolean",
       [](const httplib::Request&, httplib::Response& res) {
         res.set_content(R"({"module":"pharmacy","machine":"m","syncThrough":"x","datasets":)"
                         R"([{"dataset":"sales","rows":[{"recordId":"r","isVoid":true,)"
                         R"("payload":"{}"}]}]})",
                         "application/json");
       },
       "Invalid report feed response: error decoding response body"},
      {"refused",
       [](const httplib::Request&, httplib::Response& res) {
         res.status = 404;
         res.set_content("This computer serves the 'lab' module feed", "text/plain");
       },
       "Report feed was rejected: HTTP status client error (404 Not Found) for url ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served.replace("reports", c.reports_route);
    std::string text = reports.invoke_error("sync_report_source_now", {{"moduleName", "pharmacy"}});
    // rfind with position 0 tests for a beginning: an error may go on with a part not spelled out
    // here, such as the address asked.
    EXPECT_EQ(text.rfind(c.error_start, 0), 0u) << text;
    EXPECT_EQ(source_status(reports, "pharmacy")["lastError"], text);
  }
  // None of the bad answers removed or changed what earlier pulls had mirrored.
  EXPECT_EQ(mirrored(reports, "sales"), 3);

  // Nobody answers: the source is unavailable.
  point_at(reports, "pharmacy", "http://127.0.0.1:1");
  EXPECT_EQ(
      reports.invoke_error("sync_report_source_now", {{"moduleName", "pharmacy"}}),
      "Source is unavailable: error sending request for url "
      "(http://127.0.0.1:1/sync/reports/pharmacy?since=" +
          [&] {
            // The expected address is built from the cursor as it stands now, moved back by the
            // overlap as the pull does it.
            std::string s = rs::since_with_overlap(
                source_status(reports, "pharmacy")["reportCursor"].get<std::string>());
            std::string out;
            // The colons of the time are percent-encoded in a query, so the expected text needs
            // them in that form.
            for (char ch : s) out += ch == ':' ? std::string("%3A") : std::string(1, ch);
            return out;
          }() +
          ")");
  // The trailing slashes are taken off, which leaves nothing here. The address is then no URL to
  // build a request from, a different error from that of a source which does not answer.
  point_at(reports, "pharmacy", "///");
  EXPECT_EQ(reports.invoke_error("sync_report_source_now", {{"moduleName", "pharmacy"}}),
            "Source is unavailable: builder error");

  // Nothing configured, or no such source: nothing is recorded.
  exec(reports, "UPDATE report_sync_sources SET last_error = NULL");
  EXPECT_EQ(reports.invoke_error("sync_report_source_now", {{"moduleName", "lab"}}),
            "No source URL is configured for lab");
  // This command looks the name up as given, where saving a source trims it and lowers its case.
  EXPECT_EQ(reports.invoke_error("sync_report_source_now", {{"moduleName", " Lab "}}),
            "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(
      scalar_int(reports, "SELECT COUNT(*) FROM report_sync_sources WHERE last_error IS NOT NULL"),
      0);
}

TEST(ReportPull, SyncAllPullsTheEnabledSourcesAndTheTestNamesTheComputer) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  write_pharmacy(source);
  LoopbackSource served(source);

  // Nothing enabled: nothing pulled, the overview as it was.
  point_at(reports, "pharmacy", served.url(), false);
  Json before = reports.invoke("get_report_sync_overview");
  // Compared with the overview taken just before: with no source enabled, not even a status field
  // may change.
  EXPECT_EQ(reports.invoke("sync_all_report_sources"), before);
  EXPECT_EQ(served.since_sent("reports"), Strings{});

  // Enabled sources are pulled; one that fails is recorded and the others go on.
  point_at(reports, "pharmacy", served.url());
  // Nothing listens on this port, so the connection fails at once and no timeout has to be waited
  // out.
  point_at(reports, "lab", "http://127.0.0.1:1");
  ::testing::internal::CaptureStderr();
  Json all = reports.invoke("sync_all_report_sources");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Report sync from lab failed: Source is unavailable: "), std::string::npos);
  // Index 1 is pharmacy and 2 is lab. The failure of lab is in the log and in its status, while
  // the command itself succeeds and returns the overview.
  EXPECT_EQ(all["sources"][1]["lastError"], nullptr);
  EXPECT_GT(all["sources"][1]["mirrorCount"].get<int>(), 0);
  EXPECT_NE(all["sources"][2]["lastError"], nullptr);

  // The connection test asks the saved URL's health route.
  EXPECT_EQ(reports.invoke("test_report_sync_source", {{"moduleName", "pharmacy"}}),
            "Connected to pharmacy-counter (pharmacy)");
  // Points lab at the pharmacy's server and leaves it disabled: the connection test runs for a
  // disabled source too, so an address can be tried before it is switched on.
  point_at(reports, "lab", served.url() + "/", false);
  // The computer answers, but its module is compared with that of the source, so a wrong address
  // is found before any rows are mirrored under the wrong module.
  EXPECT_EQ(reports.invoke_error("test_report_sync_source", {{"moduleName", "lab"}}),
            "Connected, but that computer runs the 'pharmacy' module, not 'lab'");
  struct Case {
    const char* name;
    httplib::Server::Handler health;
    std::string error;
  };
  const std::string url = served.url() + "/sync/reports/health";
  // The health answer is read more loosely than a feed page: a missing module is shown as
  // 'unknown' and not refused as a bad response.
  const std::vector<Case> cases = {
      {"no module named",
       [](const httplib::Request&, httplib::Response& res) {
         res.set_content(R"({"machine":"lab-desk","ok":true})", "application/json");
       },
       "Connected, but that computer runs the 'unknown' module, not 'lab'"},
      {"not JSON",
       [](const httplib::Request&, httplib::Response& res) {
         res.set_content("hello", "text/plain");
       },
       "Unexpected response: error decoding response body"},
      {"refused",
       [](const httplib::Request&, httplib::Response& res) {
         res.status = 500;
         res.set_content("Report feed query failed", "text/plain");
       },
       "Source rejected the request: HTTP status server error (500 Internal Server Error) for url "
       "(" +
           url + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served.replace("health", c.health);
    EXPECT_EQ(reports.invoke_error("test_report_sync_source", {{"moduleName", "lab"}}), c.error);
  }
  point_at(reports, "lab", "http://127.0.0.1:1");
  EXPECT_EQ(reports.invoke_error("test_report_sync_source", {{"moduleName", "lab"}}),
            "Source is unreachable: error sending request for url "
            "(http://127.0.0.1:1/sync/reports/health)");
  point_at(reports, "reception", "", true);
  // Enabled but without an address. The text differs from that of a pull, which names the module
  // too.
  EXPECT_EQ(reports.invoke_error("test_report_sync_source", {{"moduleName", "reception"}}),
            "No source URL is configured");
  EXPECT_EQ(reports.invoke_error("test_report_sync_source", {{"moduleName", "Lab"}}),
            "no rows returned by a query that expected to return at least one row");
  // The test records nothing.
  EXPECT_EQ(source_status(reports, "reception")["lastError"], nullptr);
}

TEST(ReportPull, ThePollWaitsItsIntervalAtLeastThirtySeconds) {
  TestApp app;
  exec(app, "UPDATE lan_sync_config SET poll_interval_seconds = 45");
  // 45 seconds lie above the lower bound and are taken as configured; with the row gone the wait
  // falls back to 60.
  EXPECT_EQ(rs::report_poll_wait(app.pool()), std::chrono::seconds(45));
  exec(app, "DELETE FROM lan_sync_config");
  EXPECT_EQ(rs::report_poll_wait(app.pool()), std::chrono::seconds(60));
}

// A page of thousands of rows is mirrored in short batches: the reports computer's own saves go
// in between them (a log the test keeps shows them among the mirrored events), none waits out
// the busy time.
TEST(ReportPull, SavesGoInBetweenTheBatchesOfALargePage) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  constexpr int kSales = 3000;
  // All sales share one change time, which a page never splits, so they arrive as a single page
  // however many there are.
  exec(source,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
       "INSERT INTO sales (id, bill_number, patient_name_snapshot, bill_date, gross_amount, "
       "net_amount, amount_paid, payment_status, created_by, created_at) "
       "SELECT 'sale' || i, 'PRM/2026/03/' || i, 'Patient ' || i, '2026-03-02T10:00:00.000Z', "
       "100, 100, 100, 'paid', 'meera', '2026-03-02T10:00:00.000Z' FROM n",
       {kSales});
  // The rowid of the log grows with each insert and so gives the order of the writes. The second
  // trigger watches lab alone, because the pull updates the pharmacy's row of the same table
  // itself.
  reports.pool().acquire()->exec_script(
      "CREATE TABLE write_order (what TEXT);"
      "CREATE TRIGGER events_mirrored_in_order AFTER INSERT ON report_mirror_audit_events "
      "BEGIN INSERT INTO write_order VALUES ('event'); END;"
      "CREATE TRIGGER saved_in_order AFTER UPDATE ON report_sync_sources "
      "WHEN NEW.module_name = 'lab' BEGIN INSERT INTO write_order VALUES ('save'); END;");
  LoopbackSource served(source);
  point_at(reports, "pharmacy", served.url());

  // The flag is shared between the threads and therefore atomic. The outcome is a plain string,
  // which is fine because it is read after the join.
  std::atomic<bool> pulled{false};
  std::string outcome = "(pulled)";
  std::thread pull([&] {
    try {
      rs::sync_source_and_record(reports.pool(), "pharmacy");
    } catch (const std::exception& e) {
      // An exception leaving the thread's function would end the whole test program, so its text
      // is kept and compared later.
      outcome = e.what();
    }
    pulled = true;
  });
  std::vector<std::string> refused;
  std::chrono::milliseconds longest{0};
  int saves = 0;
  // The second condition makes sure of at least one save even if the pull is over before the loop
  // begins.
  while (!pulled || saves == 0) {
    const auto started = std::chrono::steady_clock::now();
    try {
      reports.invoke("save_report_sync_source",
                     {{"moduleName", "lab"}, {"sourceUrl", nullptr}, {"enabled", false}});
    } catch (const std::exception& e) {
      // Collected instead of thrown on: leaving the loop early would destroy the thread while it
      // is still running.
      refused.push_back(e.what());
    }
    // Keeps the longest time of a single save, which is compared with the busy timeout below.
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started));
    ++saves;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pull.join();
  std::printf(
      "# %d saves beside the mirroring of %d sales and their audit events; the longest "
      "took %lld ms\n",
      saves, kSales, static_cast<long long>(longest.count()));

  EXPECT_EQ(outcome, "(pulled)");
  EXPECT_EQ(refused, Strings{});
  // A save that had to wait for the whole page could use up this time; staying under it shows that
  // the write lock was given back in between.
  EXPECT_LT(longest, reports.pool().settings().connection.busy_timeout);
  EXPECT_EQ(mirrored(reports, "sales"), kSales);
  EXPECT_EQ(scalar_int(reports, "SELECT COUNT(*) FROM report_mirror_audit_events"),
            scalar_int(source, "SELECT COUNT(*) FROM audit_events"));
  // Saves between the first and the last event of the audit feed's one page.
  EXPECT_GT(scalar_int(reports,
                       "SELECT COUNT(*) FROM write_order WHERE what = 'save' AND rowid > "
                       "(SELECT MIN(rowid) FROM write_order WHERE what = 'event') AND rowid < "
                       "(SELECT MAX(rowid) FROM write_order WHERE what = 'event')"),
            0);
  // A single audit request shows that the saves went in within one page and not between two.
  EXPECT_EQ(served.since_sent("audit"), Strings{"0"});
  EXPECT_EQ(source_status(reports, "pharmacy")["lastError"], nullptr);
}

// A pull stopped between two batches of one page (its background task being replaced) leaves the
// page's cursor where it was: the rows mirrored before stay, and the next pull brings the page
// again.
TEST(ReportPull, APullStoppedBetweenTwoBatchesOfAPageLeavesItsCursorWhereItWas) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  constexpr int kSales = 1200;  // more than two batches
  exec(source,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
       "INSERT INTO sales (id, bill_number, patient_name_snapshot, bill_date, gross_amount, "
       "net_amount, amount_paid, payment_status, created_by, created_at) "
       "SELECT 'sale' || i, printf('PRM/2026/03/%04d', i), 'Patient ' || i, "
       "'2026-03-02T10:00:00.000Z', 100, 100, 100, 'paid', 'meera', "
       "'2026-03-02T10:00:00.000Z' FROM n",
       {kSales});
  LoopbackSource served(source);

  // The helper runs the pull with a flag and raises it after the first commit. The template
  // argument is the exception by which a stopped pull ends, so that it can be told from a failure.
  const kalvix::testing::StoppedPull stopped =
      kalvix::testing::pull_stopped_after_first_commit<rs::PullCancelled>(
          reports.pool(), [&](std::atomic<bool>* cancel) {
            rs::pull_source(reports.pool(), "pharmacy", served.url(), cancel);
          });
  EXPECT_EQ(stopped.outcome, "(stopped)");
  EXPECT_TRUE(stopped.stop_asked);
  // More than none and fewer than all: the stop took effect between two batches, and what the
  // first one committed stays.
  EXPECT_GT(mirrored(reports, "sales"), 0);
  EXPECT_LT(mirrored(reports, "sales"), kSales);
  Json status = source_status(reports, "pharmacy");
  // The cursor moves with the end of a page, not with a batch. Had it moved with the first batch,
  // the rest of the page would be skipped by the next pull.
  EXPECT_EQ(status["reportCursor"], kEpoch);
  EXPECT_EQ(status["auditCursor"], "0");

  // Called without a flag, so nothing stops it. The rows already mirrored come again and are
  // replaced, and the count ends at exactly the number of sales.
  rs::pull_source(reports.pool(), "pharmacy", served.url());
  EXPECT_EQ(mirrored(reports, "sales"), kSales);
  EXPECT_NE(source_status(reports, "pharmacy")["reportCursor"], kEpoch);
  EXPECT_EQ(served.since_sent("reports").back(), kEpoch);
}

// "Sync now" pressed while the poll pulls the same source waits for that pull and answers its
// outcome: the source is asked once, and its records are counted once.
TEST(ReportPull, APullBesideARunningOneOfTheSameSourceWaitsForIt) {
  TestApp source;
  TestApp reports;
  configure_module(source, "pharmacy");
  write_pharmacy(source);
  LoopbackSource served(source);
  // A slow source: its report feed answers two seconds late.
  served.replace("reports", [&](const httplib::Request& req, httplib::Response& res) {
    // Keeps the first pull running long enough for the second to be started beside it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rs::RouteAnswer a = rs::serve_report_feed(source.pool(), "pharmacy-counter", "pharmacy",
                                              req.get_param_value("since"), {});
    res.status = a.status;
    res.set_content(a.body, a.content_type.c_str());
  });
  point_at(reports, "pharmacy", served.url());

  // Starts at -1, a value no pull returns as its count, so a thread that did not finish its call
  // would show in the comparison below.
  std::int64_t polled = -1;
  std::thread poll([&] { polled = rs::sync_source_and_record(reports.pool(), "pharmacy"); });
  // The server records a request before its handler starts to wait, so one recorded request means
  // that the first pull is under way and has not been answered.
  ASSERT_TRUE(
      kalvix::testing::eventually([&] { return served.since_sent("reports").size() == 1; }));
  reports.invoke("sync_report_source_now", {{"moduleName", "pharmacy"}});
  // Read before the poll's thread is joined: the command returns only when the running pull is
  // done, so its figures must already be there.
  Json status = source_status(reports, "pharmacy");
  poll.join();
  EXPECT_EQ(served.since_sent("reports").size(), 1u);
  EXPECT_EQ(served.since_sent("audit").size(), 1u);
  EXPECT_EQ(status["lastError"], nullptr);
  // The count in the status is that of one pull. Had the command pulled by itself as well, the
  // records would have been added a second time.
  EXPECT_EQ(status["recordsReceived"], polled);
  EXPECT_EQ(polled, status["mirrorCount"].get<std::int64_t>() +
                        scalar_int(source, "SELECT COUNT(*) FROM audit_events"));
}
