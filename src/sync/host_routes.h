// The reception host's routes: GET /health, /sync/patients and /sync/doctors. Read-only copies
// of registered patients, doctors and the doctor lookup lists for the clients.
#pragma once

#include <optional>
#include <string>

#include "db/pool.h"
#include "sync/counters_told.h"
#include "sync/http_server.h"

namespace kalvix::sync {

inline constexpr const char* kEpochCursor = "1970-01-01T00:00:00.000Z";

// One answer of a route, before it is written to a connection.
struct RouteAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};

RouteAnswer health_answer();
// Registered patients changed after `since` (the epoch when none), as PatientSyncResponse with
// this computer's history and counters, once its counters are raised to those the client told.
RouteAnswer serve_patients(db::Pool& pool, const std::optional<std::string>& since,
                           const CountersTold& told = {});
// Doctors changed after `since` with the three whole lookup lists, as DoctorSyncResponse with
// this computer's history.
RouteAnswer serve_doctors(db::Pool& pool, const std::optional<std::string>& since);

// Adds the three routes to the server's router.
void add_host_routes(SyncServer& server, db::PoolPtr pool);

}  // namespace kalvix::sync
