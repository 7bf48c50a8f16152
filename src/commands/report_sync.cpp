/*
 * Serves the report sync screens: audit trails, mirrored rows and the upkeep of report sources.
 * The large lists are written row by row as JSON text while the query runs, and the other commands
 * build a JSON value. For a source, saving checks and stores its URL, testing asks the other
 * computer for its health without recording anything, and pulling is left to the sync code. A save
 * or a pull answers with the overview, read afresh once the work is done.
 */
#include "commands/report_sync.h"

#include <limits>

#include "app/command.h"
#include "commands/json_lists.h"
#include "records/report_sync.h"
#include "store/audit_trail.h"
#include "store/report_mirror.h"
#include "support/json_text.h"
#include "support/time.h"
#include "support/unicode.h"
#include "sync/errors.h"
#include "sync/http_client.h"
#include "sync/report_pull.h"
#include "sync/tailscale.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::trimmed;
using app::trimmed_or_null;

namespace {

constexpr std::int64_t kAuditPageDefault = 50;
constexpr std::int64_t kAuditPageMax = 500;
constexpr std::int64_t kMirrorRowsDefault = 1000;
constexpr std::int64_t kMirrorRowsMax = 10000;
// The health answer is a small object; a larger one is not a report feed.
constexpr std::size_t kHealthAnswerBytes = 64 * 1024;

// Reads the arguments once for both audit trails. The dates are passed on as sent, so an empty
// date is not turned into a missing one as the text filters are.
store::AuditFilter read_audit_filter(const CommandContext& ctx) {
  store::AuditFilter f;
  // An empty text counts as not given; no trimming.
  f.source_module = app::empty_or_null(ctx.opt_str("sourceModule"));
  f.entity = app::empty_or_null(ctx.opt_str("entity"));
  f.action = app::empty_or_null(ctx.opt_str("action"));
  f.search_pattern = app::like_pattern(ctx.opt_str("search"));
  f.start_date = ctx.opt_str("startDate");
  f.end_date = ctx.opt_str("endDate");
  std::optional<std::int64_t> limit = ctx.opt_i64("limit");
  std::optional<std::int64_t> page = ctx.opt_i64("page");
  // A missing limit gives 50, 0 or a negative one becomes 1, and 9000 becomes 500. The lower bound
  // also keeps the division below from dividing by zero.
  f.limit = std::clamp<std::int64_t>(limit.value_or(kAuditPageDefault), 1, kAuditPageMax);
  // Pages count from 1, so page 3 with a limit of 50 skips 100 events. A missing, zero or negative
  // page leaves the offset untouched and reads as the first page.
  if (page && *page > 1) {
    // A page far past the end is an empty page, not an overflow.
    std::int64_t pages_before = *page - 1;
    // The maximum is divided by the limit so that the product is tested before it is formed, since
    // signed overflow is undefined behaviour.
    f.offset = pages_before > std::numeric_limits<std::int64_t>::max() / f.limit
                   ? std::numeric_limits<std::int64_t>::max()
                   : pages_before * f.limit;
  }
  return f;
}

// {events: [...], total, totalCapped (only when true: more events match than total),
// searchIndexPercent (only while older events are still being indexed for a search)}: each event
// {id, sourceModule, sourceMachine, happenedAt, actor, action, entity, recordId, reason,
// beforeJson, afterJson}, written as it is read.
std::string list_audit(CommandContext& ctx, store::AuditTrail trail) {
  store::AuditFilter filter = read_audit_filter(ctx);
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  out.begin_object().key("events").begin_array();
  // The callback appends one object per row while the array is still open. The total is known only
  // when this call returns, which is why it follows the events in the answer.
  store::AuditTotal total =
      store::list_audit_events(*conn, trail, filter, [&](const db::RowView& r) {
        out.begin_object()
            .field("id", r.text(0))
            .field("sourceModule", r.text(1))
            .field("sourceMachine", r.text(2))
            .field("happenedAt", r.text(3))
            .field("actor", r.opt_text(4))
            .field("action", r.text(5))
            .field("entity", r.text(6))
            .field("recordId", r.text(7))
            .field("reason", r.opt_text(8))
            .field("beforeJson", r.opt_text(9))
            .field("afterJson", r.opt_text(10))
            .end_object();
      });
  out.end_array().field("total", total.count);
  // Only a capped count says so: an exact one answers as it always has.
  if (total.capped) out.field("totalCapped", true);
  // While the trail's older events are still being indexed, how far that has come.
  if (total.search_index_percent) {
    out.field("searchIndexPercent", static_cast<std::int64_t>(*total.search_index_percent));
  }
  out.end_object();
  return out.take();
}

// Takes its own connection from the pool, so a caller should give its own back first, as the save
// command does by closing its block.
Json overview(db::Pool& pool) {
  auto conn = pool.acquire();
  return records::overview_json(store::load_report_overview(*conn));
}

// Valid JSON of the wrong shape does not throw: an array, a missing key or a number under the key
// all give "unknown". A module read that way then fails the comparison with the one asked for.
std::string string_or_unknown(const Json& doc, const char* key) {
  if (!doc.is_object()) return "unknown";
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return "unknown";
  return it->get<std::string>();
}

// Returns a sentence naming the machine that answered, or throws CommandError with a text for the
// step that failed. The module name is used as sent, without the trimming and lower-casing that
// saving applies.
std::string test_source(db::Pool& pool, const std::string& module) {
  std::optional<std::string> url;
  {
    // The connection goes back to the pool at the end of this block, so a slow or dead source does
    // not hold it during the request.
    auto conn = pool.acquire();
    url = store::report_source_url(*conn, module);
  }
  if (!url || url->empty()) throw CommandError("No source URL is configured");
  // Trailing slashes are dropped because the request path starts with one: "host//" becomes
  // "host", which gives "host/sync/reports/health".
  std::string base = *url;
  while (!base.empty() && base.back() == '/') base.pop_back();

  sync::HttpClientLimits limits = sync::report_client_limits();
  // Only the body size departs from the report client's usual limits; 64 * 1024 is 65,536 bytes.
  limits.max_body_bytes = kHealthAnswerBytes;
  sync::HttpGetResult r = sync::http_get(base, "/sync/reports/health", {}, limits);
  using O = sync::HttpGetResult::Outcome;
  // A status or body error means that something did answer, so these get their own texts. Every
  // other outcome counts as unreachable.
  switch (r.outcome) {
    case O::kOk:
      break;
    case O::kStatus:
      throw CommandError("Source rejected the request: " + r.description);
    case O::kBodyError:
      throw CommandError("Unexpected response: " + r.description);
    default:
      throw CommandError("Source is unreachable: " + r.description);
  }
  Json doc;
  try {
    doc = Json::parse(r.body);
  } catch (const std::exception&) {
    // Reached when a successful answer is not JSON, such as a web page from another service on
    // that port. The parser's own message is not passed on.
    throw CommandError("Unexpected response: error decoding response body");
  }
  std::string served = string_or_unknown(doc, "module");
  std::string machine = string_or_unknown(doc, "machine");
  // A reachable computer is not enough: testing "lab" against one that serves "pharmacy" fails
  // here and names both modules.
  if (served != module) {
    throw CommandError("Connected, but that computer runs the '" + served + "' module, not '" +
                       module + "'");
  }
  return "Connected to " + machine + " (" + served + ")";
}

}  // namespace

// Handlers that return finished JSON text go through add_pooled_text, and those that return a Json
// value through add_pooled.
void register_report_sync_commands(app::Registry& registry) {
  registry.add_pooled_text("list_local_audit_events", [](CommandContext& ctx) {
    return list_audit(ctx, store::AuditTrail::kLocal);
  });

  registry.add_pooled_text("list_mirror_audit_events", [](CommandContext& ctx) {
    return list_audit(ctx, store::AuditTrail::kMirror);
  });

  registry.add_pooled("list_audit_entities", [](CommandContext& ctx) -> Json {
    // Without the flag the entities come from the local trail.
    bool mirrored = ctx.opt_bool("mirrored").value_or(false);
    std::optional<std::string> module = app::empty_or_null(ctx.opt_str("sourceModule"));
    auto conn = ctx.pool().acquire();
    Json out = Json::array();
    for (const std::string& e : store::list_audit_entities(
             *conn, mirrored ? store::AuditTrail::kMirror : store::AuditTrail::kLocal, module)) {
      out.push_back(e);
    }
    return out;
  });

  // Up to 10,000 rows, each {sourceModule, sourceMachine, dataset, recordId, eventDate, isVoid,
  // payloadJson, syncedAt}, written as they are read.
  registry.add_pooled_text("list_mirror_records", [](CommandContext& ctx) {
    store::MirrorRecordFilter f;
    f.source_module = ctx.str("sourceModule");
    f.dataset = ctx.str("dataset");
    f.start_date = ctx.opt_str("startDate");
    f.end_date = ctx.opt_str("endDate");
    // Void rows are included unless the caller sends false.
    f.include_void = ctx.opt_bool("includeVoid").value_or(true);
    f.limit = std::clamp<std::int64_t>(ctx.opt_i64("limit").value_or(kMirrorRowsDefault), 1,
                                       kMirrorRowsMax);
    auto conn = ctx.pool().acquire();
    // Mirrored payloads vary by dataset from a few hundred bytes to a few kilobytes: the answer
    // starts at the size of the last one, so that a page of them is not grown and copied.
    thread_local std::size_t last = kListAnswerBytes;
    ListAnswer answer(last);
    support::JsonText& out = answer.out();
    out.begin_array();
    store::for_each_mirror_record(*conn, f, [&](const db::RowView& r) {
      out.begin_object()
          .field("sourceModule", r.text(0))
          .field("sourceMachine", r.text(1))
          .field("dataset", r.text(2))
          .field("recordId", r.text(3))
          .field("eventDate", r.opt_text(4))
          .field("isVoid", r.int64(5))
          .field("payloadJson", r.text(6))
          .field("syncedAt", r.text(7))
          .end_object();
    });
    out.end_array();
    return answer.take();
  });

  registry.add_pooled("get_report_sync_overview",
                      [](CommandContext& ctx) -> Json { return overview(ctx.pool()); });

  registry.add_pooled("save_report_sync_source", [](CommandContext& ctx) -> Json {
    // Normalized before the check below, so " Lab " is accepted and stored as "lab".
    std::string module = support::to_lower_unicode(trimmed(ctx.str("moduleName")));
    // The limit is applied to the text as sent, so surrounding blanks count towards it. Trimming
    // follows later and turns a blank URL into none.
    std::optional<std::string> sent_url =
        app::within_limit(ctx.opt_str("sourceUrl"), support::TextKind::name, "Source URL");
    bool enabled = ctx.boolean("enabled");
    if (module != "reception" && module != "pharmacy" && module != "lab") {
      throw CommandError("Source module must be reception, pharmacy, or lab");
    }
    std::optional<std::string> url = trimmed_or_null(sent_url);
    if (url) {
      try {
        // The validator's result replaces the typed text, so its form of the URL is the one
        // stored. Its SyncError is rethrown as a CommandError with the same text.
        url = sync::validate_tailscale_url(*url);
      } catch (const sync::SyncError& e) {
        throw CommandError(e.what());
      }
    }
    // A disabled source may be saved without a URL, so an address can be cleared by switching the
    // source off in the same save.
    if (enabled && !url) {
      throw CommandError("Enter the source computer's Tailscale URL before enabling sync");
    }
    {
      // This block ends before the overview is read, so the command does not hold two pooled
      // connections at once.
      auto conn = ctx.pool().acquire();
      store::save_report_source(*conn, module, url, enabled, support::now_iso());
    }
    return overview(ctx.pool());
  });

  registry.add_pooled("test_report_sync_source", [](CommandContext& ctx) -> Json {
    return test_source(ctx.pool(), ctx.str("moduleName"));
  });

  registry.add_pooled("sync_report_source_now", [](CommandContext& ctx) -> Json {
    std::string module = ctx.str("moduleName");
    try {
      // Any standard exception from the pull is rethrown as a CommandError with its text, so the
      // overview is answered only when the pull did not throw.
      sync::sync_source_and_record(ctx.pool(), module);
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
    return overview(ctx.pool());
  });

  registry.add_pooled("sync_all_report_sources", [](CommandContext& ctx) -> Json {
    // The run reports nothing of its own here; the answer is the overview read after it, which
    // shows the state the run left behind.
    sync::sync_enabled_sources(ctx.pool());
    return overview(ctx.pool());
  });
}

}  // namespace kalvix::commands
