/*
 * Answers other computers that pull this one's report rows and audit events over HTTP, one JSON
 * page at a time. Both feeds first check that the path names the module configured here, then read
 * their rows inside one deferred transaction. The position up to which the answer is complete goes
 * out as syncThrough, with hasMore beside it, so a puller can go on from there through since. The
 * serving functions return a plain status, type and body, and only the route handlers touch the
 * HTTP response. At start the order is Tailscale identity, routes, bind, then the blocking serve
 * loop.
 */
#include "sync/report_feed.h"

#include <charconv>

#include "records/json.h"
#include "store/change_clock.h"
#include "store/counters.h"
#include "store/installation_history.h"
#include "support/log.h"
#include "sync/errors.h"
#include "sync/tailscale.h"

namespace kalvix::sync {
namespace {

// Where a pull without since begins. Change times are compared as text further down, which gives
// time order only while they share this fixed-width UTC form.
constexpr const char* kEpoch = "1970-01-01T00:00:00.000Z";

// A JSON string of the text; bytes that are not UTF-8 are replaced rather than refused.
std::string json_string(const std::string& text) {
  return records::Json(text).dump(-1, ' ', false, records::Json::error_handler_t::replace);
}

// Keeps an absent value apart from an empty one: the first is sent as null, the second as a quoted
// empty string.
std::string json_string_or_null(const std::optional<std::string>& text) {
  return text ? json_string(*text) : std::string("null");
}

RouteAnswer plain(int status, std::string body) {
  return {status, "text/plain; charset=utf-8", std::move(body)};
}

// The exception's text goes to the log alone; the peer gets a fixed sentence, so no database
// detail leaves this computer.
RouteAnswer feed_error(const std::exception& e) {
  support::log("Report feed query failed: {}", e.what());
  return plain(500, "Report feed query failed");
}

// The module this computer serves, or the answer that refuses the request.
struct ModuleCheck {
  // Set only when the request may go on. The refusal has meaning only while this is empty, so
  // callers must test this first.
  std::optional<std::string> module;
  RouteAnswer refusal;
};

ModuleCheck check_module(db::Pool& pool, const std::string& path_module) {
  std::optional<std::string> local;
  try {
    auto conn = pool.acquire();
    local = store::local_module(*conn);
  } catch (const std::exception& e) {
    return {std::nullopt, feed_error(e)};
  }
  if (!local) return {std::nullopt, plain(404, "This computer's module is not configured")};
  if (*local != path_module) {
    return {std::nullopt, plain(404, "This computer serves the '" + *local + "' module feed")};
  }
  return {local, {}};
}

// An optional sign and digits only, within 64 bits.
std::optional<std::int64_t> parse_seq(const std::string& text) {
  std::string_view t = text;
  bool negative = false;
  // from_chars takes a leading minus but no plus, so the sign is cut off here and only a minus is
  // put back: "+15" is parsed as "15". A second sign fails the digit check, and a lone sign leaves
  // nothing and is refused.
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string digits = (negative ? "-" : "") + std::string(t);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Catches overflow: 9223372036854775808 is one too large and yields no value, while the same
  // digits after a minus are the lowest 64-bit number and pass.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Keeps a missing parameter apart from one sent empty. The audit feed reads a missing since as 0
// but answers an empty one with 400.
std::optional<std::string> param(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

void send(httplib::Response& res, const RouteAnswer& a) {
  res.status = a.status;
  res.set_content(a.body, a.content_type.c_str());
}

}  // namespace

RouteAnswer feed_health(db::Pool& pool, const std::string& machine) {
  // Stays as it is both when no module is configured and when reading it throws; the health answer
  // is 200 in either case.
  std::string module = "unconfigured";
  try {
    auto conn = pool.acquire();
    if (auto m = store::local_module(*conn)) module = *m;
  } catch (const std::exception& e) {
    support::log("Report feed query failed: {}", e.what());
  }
  records::Json doc = records::Json::object();
  doc["machine"] = machine;
  doc["module"] = module;
  doc["ok"] = true;
  doc["service"] = "kalvix-lite-report-feed";
  return {200, "application/json",
          doc.dump(-1, ' ', false, records::Json::error_handler_t::replace)};
}

RouteAnswer serve_report_feed(db::Pool& pool, const std::string& machine, const std::string& module,
                              const std::optional<std::string>& since,
                              const store::FeedBudget& budget, const CountersTold& told) {
  // A page of history for another computer: a long read, kept to the pool's long lane.
  db::LongLaneScope lane;
  ModuleCheck check = check_module(pool, module);
  if (!check.module) return check.refusal;
  std::string from = since.value_or(kEpoch);
  std::string through;
  try {
    // Runs after the module check, so a refused request moves no counter, and before the counters
    // are read below, so the answer carries them as they stand afterwards. It takes the pool
    // itself, hence no connection is held here yet.
    keep_counters_told(pool, told, "Report feed");
  } catch (const std::exception& e) {
    return feed_error(e);
  }

  const auto& datasets = store::feed_datasets(*check.module);
  std::vector<store::FeedRows> read;
  read.reserve(datasets.size());
  std::string history;
  std::vector<store::CounterValue> counters;
  try {
    auto conn = pool.acquire();
    history = store::history_id(*conn);
    // Drawn before the snapshot: every row stamped up to it has committed by then.
    through = store::next_sync_through(*conn);
    counters = store::counters_carried(*conn, std::chrono::system_clock::now());
    // One snapshot for every dataset of the answer.
    db::Transaction snapshot(*conn, db::Transaction::Mode::Deferred);
    for (const store::FeedDataset& ds : datasets) {
      // The same budget goes to each read, so what one dataset uses does not shorten the next
      // one's page.
      read.push_back(store::read_feed_rows(*conn, ds, from, through, budget));
    }
    snapshot.commit();
  } catch (const std::exception& e) {
    return feed_error(e);
  }

  // A dataset whose page filled up ends the answer's window at its last change time; the rows
  // of other datasets changed after it wait for the next page, so that everything changed up
  // to the answer's syncThrough has been sent, whatever dataset it belongs to.
  bool more = false;
  // Ends as the earliest last change among the pages that filled up. With through at 12:00, one
  // page cut at 11:10 and another at 10:30, the answer closes at 10:30 and the first page's later
  // rows are held back.
  std::string sync_through = through;
  for (const store::FeedRows& r : read) {
    if (!r.truncated) continue;
    more = true;
    // Relies on a truncated page holding at least one row and on its change times ascending, so
    // that the last is the latest.
    if (r.changed_at.back() < sync_through) sync_through = r.changed_at.back();
  }

  std::string body = "{\"module\":" + json_string(*check.module) +
                     ",\"machine\":" + json_string(machine) +
                     ",\"syncThrough\":" + json_string(sync_through) + ",\"datasets\":[";
  for (std::size_t d = 0; d < datasets.size(); ++d) {
    if (d) body += ',';
    body += "{\"dataset\":" + json_string(std::string(datasets[d].name)) + ",\"rows\":[";
    bool first = true;
    const store::FeedRows& r = read[d];
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      // Stopping rather than skipping is right only because change times ascend in step with the
      // rows. A row stamped exactly at the bound is still sent, since syncThrough claims it.
      if (more && r.changed_at[i] > sync_through) break;
      const records::FeedRow& row = r.rows[i];
      if (!first) body += ',';
      first = false;
      // The payload goes in as a JSON string, not as a nested object, so the reader has to parse
      // it a second time.
      body += "{\"recordId\":" + json_string(row.record_id) +
              ",\"eventDate\":" + json_string_or_null(row.event_date) +
              ",\"isVoid\":" + std::to_string(row.is_void) +
              ",\"payload\":" + json_string(row.payload) + "}";
    }
    body += "]}";
  }
  body += std::string("],\"hasMore\":") + (more ? "true" : "false");
  body += ",\"historyId\":" + json_string(history) + ",\"counters\":{";
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (i) body += ',';
    body += json_string(counters[i].counter_key) + ":" + std::to_string(counters[i].next);
  }
  body += "}}";
  return {200, "application/json", std::move(body)};
}

RouteAnswer serve_audit_feed(db::Pool& pool, const std::string& machine, const std::string& module,
                             const std::optional<std::string>& since, std::size_t max_events,
                             std::size_t max_bytes) {
  // A page of history for another computer: a long read, kept to the pool's long lane.
  db::LongLaneScope lane;
  ModuleCheck check = check_module(pool, module);
  if (!check.module) return check.refusal;
  std::optional<std::int64_t> from = parse_seq(since.value_or("0"));
  if (!from) return plain(400, "since must be an integer");

  records::AuditFeedResponse r;
  r.module = *check.module;
  r.machine = machine;
  try {
    auto conn = pool.acquire();
    db::Transaction snapshot(*conn, db::Transaction::Mode::Deferred);
    r.events = store::audit_events_after(*conn, *from, max_events, max_bytes, r.has_more);
    // Read in the same snapshot as the events, so the id at the position asked from and the events
    // after it describe one state of the log.
    r.since_id = store::audit_event_id_at(*conn, *from);
    snapshot.commit();
    r.history_id = store::history_id(*conn);
  } catch (const std::exception& e) {
    return feed_error(e);
  }
  // An empty page gives the caller's own position back, so its cursor never falls back: from 40,
  // events 41 to 43 give 43, and no events give 40.
  r.sync_through = r.events.empty() ? *from : r.events.back().seq;

  records::Json events = records::Json::array();
  for (const records::AuditEventWire& e : r.events) {
    records::Json j = records::Json::object();
    j["seq"] = e.seq;
    j["id"] = e.id;
    j["sourceModule"] = e.source_module;
    j["happenedAt"] = e.happened_at;
    j["actor"] = records::nullable(e.actor);
    j["action"] = e.action;
    j["entity"] = e.entity;
    j["recordId"] = e.record_id;
    j["reason"] = records::nullable(e.reason);
    j["beforeJson"] = records::nullable(e.before_json);
    j["afterJson"] = records::nullable(e.after_json);
    events.push_back(std::move(j));
  }
  records::Json doc = records::Json::object();
  doc["module"] = r.module;
  doc["machine"] = r.machine;
  doc["syncThrough"] = r.sync_through;
  doc["events"] = std::move(events);
  doc["hasMore"] = r.has_more;
  doc["sinceId"] = records::nullable(r.since_id);
  doc["historyId"] = records::nullable(r.history_id);
  return {200, "application/json",
          doc.dump(-1, ' ', false, records::Json::error_handler_t::replace)};
}

// Must run before the server's serve(). The handlers run later on the server's threads, so they
// hold their own copies of the pool pointer and the machine name.
void add_feed_routes(SyncServer& server, db::PoolPtr pool, const std::string& machine) {
  // The fixed health path first: it takes precedence over the module route.
  server.get("/sync/reports/health",
             [pool, machine](const httplib::Request&, httplib::Response& res) {
               send(res, feed_health(*pool, machine));
             });
  server.get(R"(/sync/reports/([^/]+))",
             [pool, machine](const httplib::Request& req, httplib::Response& res) {
               send(res, serve_report_feed(*pool, machine, req.matches[1].str(),
                                           param(req, "since"), {}, counters_told(req)));
             });
  server.get(R"(/sync/audit/([^/]+))", [pool, machine](const httplib::Request& req,
                                                       httplib::Response& res) {
    send(res, serve_audit_feed(*pool, machine, req.matches[1].str(), param(req, "since")));
  });
}

// Blocks until the server is shut down. Returns an empty text after an orderly shutdown, otherwise
// the reason it could not start or went on no longer.
std::string serve_on_tailnet(SyncServer& server, const std::string& what,
                             const std::function<void()>& add_routes,
                             const std::function<void()>& on_listening) {
  TailscaleIdentity identity;
  try {
    identity = tailscale_identity();
  } catch (const SyncError& e) {
    // Without a Tailscale identity there is no address to listen on, so this returns before a
    // route is added or a port taken.
    return e.what();
  }
  add_routes();
  std::string address = identity.ipv4 + ":" + std::to_string(kSyncPort);
  std::string error = server.bind(identity.ipv4, kSyncPort);
  if (!error.empty()) return "Could not start " + what + " on " + address + ": " + error;
  // Called once the port is held but before the first connection is accepted, on this same thread,
  // so a slow callback delays the first answer. It may be left empty.
  if (on_listening) on_listening();
  return server.serve();
}

std::string start_client_feed(db::PoolPtr pool, const std::shared_ptr<SyncServer>& server,
                              const std::function<void()>& on_listening) {
  // Capturing by reference is sound here because the routes are added before this call returns.
  // The machine name is looked up only after the Tailscale identity was found.
  return serve_on_tailnet(
      *server, "the report feed", [&] { add_feed_routes(*server, pool, local_machine_name()); },
      on_listening);
}

}  // namespace kalvix::sync
