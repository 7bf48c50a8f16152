#include "sync/report_pull.h"

#include <charconv>
#include <map>
#include <optional>

#include "store/report_mirror.h"
#include "store/source_counters.h"
#include "support/log.h"
#include "support/time.h"
#include "sync/background.h"
#include "sync/batched_apply.h"
#include "sync/client_pull.h"
#include "sync/config.h"
#include "sync/counters_told.h"
#include "sync/errors.h"
#include "sync/host_routes.h"
#include "sync/one_pull.h"
#include "sync/wire.h"

namespace kalvix::sync {
namespace {

constexpr const char* kSourceUnavailable = "Source is unavailable: ";
constexpr PullTexts kReportTexts{kSourceUnavailable,
                                 "Report feed was rejected: ", "Invalid report feed response: "};
constexpr PullTexts kAuditTexts{kSourceUnavailable,
                                "Audit feed was rejected: ", "Invalid audit feed response: "};

std::string fetch(const std::string& base_url, const std::string& path, const std::string& since,
                  const std::vector<store::CounterValue>& told, const PullTexts& texts,
                  const std::atomic<bool>* cancel) {
  return pulled_body(
      http_get(base_url, path, pull_query(since, told), report_client_limits(), cancel), texts);
}

// A page is applied in short batches (BatchedApply); the page's cursor moves with its last
// batch, so a pull cut off in the middle applies the page again in whole. The rows replace
// themselves or are kept once, so applying a page again changes nothing.

std::optional<std::int64_t> as_seq(const std::string& text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The report feed: every page from a little behind the cursor until the source has no more; read
// again from the start at once when the source answers from another history than the cursor's.
void pull_reports(db::Pool& pool, const std::string& module, const std::string& base_url,
                  SourcePull& out, const std::atomic<bool>* cancel) {
  std::string cursor;
  std::optional<std::string> cursor_history;
  std::vector<store::CounterValue> told;
  {
    auto conn = pool.acquire();
    cursor = store::load_report_cursor(*conn, module, "reports");
    cursor_history = store::load_report_cursor_history(*conn, module, "reports");
    told = store::source_counters_to_tell(*conn, module, std::chrono::system_clock::now());
  }
  const std::string what = "Report sync from " + module;
  // A row stamped before the source's last window closed but committed after it was read
  // would otherwise never be sent: every pull starts a little behind its cursor (re-sent rows
  // replace themselves). The pages of one pull follow each other exactly.
  std::string since = since_with_overlap(cursor);
  bool read_again = false;
  for (int page = 0; page < kMaxPagesPerPull; ++page) {
    // The counters are told once, with the first page.
    std::string body =
        fetch(base_url, "/sync/reports/" + module, since,
              page == 0 ? told : std::vector<store::CounterValue>{}, kReportTexts, cancel);
    records::ReportFeedResponse feed;
    try {
      feed = parse_report_feed_response(body);
    } catch (const std::exception&) {
      throw SyncError(std::string(kReportTexts.invalid) + "error decoding response body");
    }
    body.clear();
    check_sync_through(feed.sync_through, kReportTexts);
    check_cancel(cancel);

    // Every page names its history. The first one of another history than the cursor's (or, from
    // a source that names none, a last page ending before the cursor) is read again from the
    // start: the mirror keeps the last copy applied, so its rows replace what the source as it
    // was sent. A page cut short ends at its last row's change time, which may lie behind the
    // cursor (the pull reads a little behind it): only its distance ahead of this computer's
    // clock is judged then.
    const bool changed =
        !read_again && history_changed(what, feed.has_more ? kEpochCursor : cursor, cursor_history,
                                       feed.sync_through, feed.history_id);
    if (changed) {
      read_again = true;
      cursor = kEpochCursor;
      since = kEpochCursor;
      // Kept as read from the start: a pull cut off while doing so starts there again.
      cursor_history = feed.history_id;
      auto conn = pool.acquire();
      store::save_report_feed_cursor(*conn, module, kEpochCursor, cursor_history,
                                     support::now_iso());
      continue;
    }
    cursor_history = feed.history_id;
    std::optional<std::string> keep;
    if (!end_far_ahead(what, feed.has_more ? kEpochCursor : cursor, feed.sync_through)) {
      keep = feed.sync_through;
    }
    const std::vector<store::CounterValue> counters = counters_carried_by(feed.counters);

    std::string stamp = support::now_iso();
    std::int64_t applied = 0;
    {
      auto conn = pool.acquire();
      BatchedApply page_apply(pool, *conn, cancel, BatchedApply::Audit::kNone);
      for (const records::DatasetRows& d : feed.datasets) {
        for (const records::FeedRow& row : d.rows) {
          page_apply.step([&] {
            store::upsert_mirror_record(*conn, module, feed.machine, d.dataset, row, stamp);
          });
          ++applied;
        }
      }
      page_apply.step([&] {
        if (keep) store::save_report_feed_cursor(*conn, module, *keep, cursor_history, stamp);
        store::keep_source_counters(*conn, module, counters);
      });
      page_apply.finish();
    }
    out.records += applied;
    out.machine = feed.machine;
    // Only a page that moved the window on asks for the next one.
    if (!feed.has_more || feed.sync_through <= since) break;
    since = feed.sync_through;
  }
}

// The audit feed: every page after the cursor until the source has no more.
void pull_audit(db::Pool& pool, const std::string& module, const std::string& base_url,
                SourcePull& out, const std::atomic<bool>* cancel) {
  std::string since;
  std::optional<std::string> since_event;
  std::optional<std::string> cursor_history;
  {
    auto conn = pool.acquire();
    since = store::load_report_cursor(*conn, module, "audit");
    since_event = store::load_audit_cursor_event(*conn, module);
    cursor_history = store::load_report_cursor_history(*conn, module, "audit");
  }
  bool reread = false;
  bool reset_reports = false;
  for (int page = 0; page < kMaxPagesPerPull; ++page) {
    std::string body = fetch(base_url, "/sync/audit/" + module, since, {}, kAuditTexts, cancel);
    records::AuditFeedResponse feed;
    try {
      feed = parse_audit_feed_response(body);
    } catch (const std::exception&) {
      throw SyncError(std::string(kAuditTexts.invalid) + "error decoding response body");
    }
    body.clear();
    check_cancel(cancel);

    // The source answers from another history than the cursor's, or (from a source that names
    // none) the event at our cursor is not the one we received there: the source's trail was
    // restored from a backup (its seqs went back and are being handed out again) or reset, or
    // the URL now names another computer. Its new events may carry seqs we have passed, so the
    // trail is read again from the start (events already mirrored stay as they are), and the
    // datasets too at the next pull, since the source's records went back with it.
    const bool other_history =
        cursor_history && feed.history_id && *cursor_history != *feed.history_id;
    if (!reread &&
        (other_history || (since_event && feed.since_id_sent && feed.since_id != since_event))) {
      support::log(
          "Report sync from {}: the source's audit trail changed under its cursor (restored from "
          "a backup?); reading it again from the start",
          module);
      reread = true;
      reset_reports = true;
      since = "0";
      since_event.reset();
      continue;
    }

    std::string stamp = support::now_iso();
    std::int64_t applied = 0;
    std::optional<std::string> last_event = since_event;
    if (!feed.events.empty()) last_event = feed.events.back().id;
    {
      auto conn = pool.acquire();
      BatchedApply page_apply(pool, *conn, cancel, BatchedApply::Audit::kNone);
      for (const records::AuditEventWire& e : feed.events) {
        page_apply.step(
            [&] { store::insert_mirror_audit_event(*conn, module, feed.machine, e, stamp); });
        ++applied;
      }
      page_apply.step([&] {
        store::save_audit_cursor(*conn, module, std::to_string(feed.sync_through), last_event,
                                 feed.history_id, stamp);
        if (reset_reports) store::save_report_cursor(*conn, module, "reports", kEpochCursor, stamp);
      });
      page_apply.finish();
    }
    reset_reports = false;
    out.records += applied;
    since_event = last_event;
    auto from = as_seq(since);
    if (!feed.has_more || !from || feed.sync_through <= *from) break;
    since = std::to_string(feed.sync_through);
  }
}

}  // namespace

HttpClientLimits report_client_limits() {
  HttpClientLimits limits;
  limits.total = std::chrono::seconds(20);
  limits.max_body_bytes = 64 * 1024 * 1024;
  return limits;
}

SourcePull pull_source(db::Pool& pool, const std::string& module, const std::string& base_url,
                       const std::atomic<bool>* cancel) {
  SourcePull out;
  pull_reports(pool, module, base_url, out, cancel);
  pull_audit(pool, module, base_url, out, cancel);
  return out;
}

namespace {

std::int64_t pull_and_record(db::Pool& pool, const std::string& module,
                             const std::atomic<bool>* cancel) {
  std::optional<std::string> url;
  {
    auto conn = pool.acquire();
    url = store::report_source_url(*conn, module);
  }
  if (!url || url->empty()) throw SyncError("No source URL is configured for " + module);
  std::string base = *url;
  while (!base.empty() && base.back() == '/') base.pop_back();

  SourcePull result;
  try {
    result = pull_source(pool, module, base, cancel);
  } catch (const PullCancelled&) {
    throw;
  } catch (const std::exception& e) {
    std::string text = e.what();
    try {
      auto conn = pool.acquire();
      store::record_report_source_failure(*conn, module, text, support::now_iso());
    } catch (const std::exception&) {
      // The pull's own message is what the caller reports.
    }
    throw SyncError(text);
  }
  try {
    auto conn = pool.acquire();
    store::record_report_source_success(*conn, module, result.records, result.machine,
                                        support::now_iso());
  } catch (const std::exception&) {
  }
  return result.records;
}

}  // namespace

std::int64_t sync_source_and_record(db::Pool& pool, const std::string& module,
                                    const std::atomic<bool>* cancel) {
  // The poll's pull and one asked for by hand, of the same source, never apply side by side.
  static OnePullAtATime<std::int64_t> pulls;
  return pulls.run(&pool, module, cancel, [&] { return pull_and_record(pool, module, cancel); });
}

void sync_enabled_sources(db::Pool& pool, const std::atomic<bool>* cancel) {
  std::vector<std::string> modules;
  try {
    auto conn = pool.acquire();
    modules = store::enabled_report_sources(*conn);
  } catch (const std::exception&) {
    return;
  }
  for (const std::string& m : modules) {
    check_cancel(cancel);
    try {
      sync_source_and_record(pool, m, cancel);
    } catch (const PullCancelled&) {
      throw;
    } catch (const std::exception& e) {
      support::log("Report sync from {} failed: {}", m, e.what());
    }
  }
}

std::chrono::seconds report_poll_wait(db::Pool& pool) {
  try {
    return pull_wait(load_config(pool).poll_interval_seconds);
  } catch (const std::exception&) {
    return std::chrono::seconds(kDefaultPollSeconds);
  }
}

}  // namespace kalvix::sync
