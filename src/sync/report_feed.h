// The report feed of a module installation: read-only HTTP routes that give the reports
// installation this computer's datasets and audit trail. The reception host serves them on its
// installation-sync server; a pharmacy or lab computer serves them on a server of its own.
//
//   GET /sync/reports/health            {machine, module, ok, service}
//   GET /sync/reports/{module}?since=   changed dataset rows, a page at a time
//   GET /sync/audit/{module}?since=     audit events after a seq, a page at a time
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/pool.h"
#include "store/report_feed.h"
#include "sync/counters_told.h"
#include "sync/host_routes.h"
#include "sync/http_server.h"

namespace kalvix::sync {

// At most this many audit events per answer (and fewer once kAuditPageBytes of event text is
// reached), so that a long trail is read over several requests.
inline constexpr std::size_t kAuditPageEvents = 5000;
inline constexpr std::size_t kAuditPageBytes = 8 * 1024 * 1024;

RouteAnswer feed_health(db::Pool& pool, const std::string& machine);
// `module` is the path segment; `since` the query parameter as sent. Each page carries this
// computer's history and counters, once its counters are raised to those the reports computer
// told.
RouteAnswer serve_report_feed(db::Pool& pool, const std::string& machine, const std::string& module,
                              const std::optional<std::string>& since,
                              const store::FeedBudget& budget = {}, const CountersTold& told = {});
RouteAnswer serve_audit_feed(db::Pool& pool, const std::string& machine, const std::string& module,
                             const std::optional<std::string>& since,
                             std::size_t max_events = kAuditPageEvents,
                             std::size_t max_bytes = kAuditPageBytes);

// Adds the three routes to a server's router; `machine` is the name every answer reports.
void add_feed_routes(SyncServer& server, db::PoolPtr pool, const std::string& machine);

// Serves `server` on this computer's Tailscale address at the sync port until it is shut down,
// once `add_routes` has given it its routes. Returns the message to print when it could not start
// ("Could not start <what> on <address>: ..." when the port cannot be bound) or stopped with an
// error.
std::string serve_on_tailnet(SyncServer& server, const std::string& what,
                             const std::function<void()>& add_routes,
                             const std::function<void()>& on_listening);

// One pass of a pharmacy or lab computer's feed server: binds its Tailscale address and serves
// until `server` is shut down. Returns the message to print when it could not start or stopped
// with an error.
std::string start_client_feed(db::PoolPtr pool, const std::shared_ptr<SyncServer>& server,
                              const std::function<void()>& on_listening = {});

}  // namespace kalvix::sync
