/*
 * Answers the clients' pulls of patients and doctors, plus a health probe. A handler takes the
 * parameters out of the request, a serve function turns them into a RouteAnswer without touching
 * the connection, and send copies that into the response. Both serve functions fix the upper bound
 * of the window before reading rows, and the client gets that bound with the rows. A standard
 * exception while reading becomes a logged 500 instead of a partial answer.
 */
#include "sync/host_routes.h"

#include "records/lan_sync.h"
#include "store/change_clock.h"
#include "store/counters.h"
#include "store/installation_history.h"
#include "store/registered_sync.h"
#include "support/log.h"

namespace kalvix::sync {
namespace {

// Invalid UTF-8 in a stored text is replaced on output; the strict handler would throw, and this
// runs outside the callers' try blocks.
RouteAnswer json_answer(const records::Json& doc) {
  return {200, "application/json",
          doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

// The exception's text goes to the log only; the peer gets a fixed sentence.
RouteAnswer internal_error(const std::exception& e) {
  support::log("LAN sync query failed: {}", e.what());
  return {500, "text/plain", "Sync query failed"};
}

void send(httplib::Response& res, const RouteAnswer& a) {
  res.status = a.status;
  res.set_content(a.body, a.content_type.c_str());
}

// An absent parameter gives nullopt, which the serve functions turn into the epoch; `since=` with
// no value gives an empty string, which is passed on as it is.
std::optional<std::string> since_of(const httplib::Request& req) {
  if (!req.has_param("since")) return std::nullopt;
  return req.get_param_value("since");
}

}  // namespace

// Uses no database connection, so an ok here tells only that the server answers.
RouteAnswer health_answer() {
  records::Json doc = records::Json::object();
  doc["ok"] = true;
  doc["service"] = "kalvix-lite-lan-sync";
  return json_answer(doc);
}

RouteAnswer serve_patients(db::Pool& pool, const std::optional<std::string>& since,
                           const CountersTold& told) {
  // A first pull reads every registered row: a long read, kept to the pool's long lane.
  db::LongLaneScope lane;
  records::PatientSyncResponse r;
  try {
    // Has to come before the counters are read below, so that the answer carries them as already
    // raised. If it throws, the pull fails with a 500 and no patients are sent.
    keep_counters_told(pool, told, "LAN sync");
    auto conn = pool.acquire();
    r.history_id = store::history_id(*conn);
    // Drawn before the window is read: every row stamped up to it has committed by then.
    r.sync_through = store::next_sync_through(*conn);
    for (const store::CounterValue& c :
         store::counters_carried(*conn, std::chrono::system_clock::now())) {
      r.counters[c.counter_key] = c.next;
    }
    r.patients = store::list_patients_changed(*conn, since.value_or(kEpochCursor), r.sync_through);
  } catch (const std::exception& e) {
    return internal_error(e);
  }
  return json_answer(records::to_json(r));
}

RouteAnswer serve_doctors(db::Pool& pool, const std::optional<std::string>& since) {
  // A first pull reads every registered row: a long read, kept to the pool's long lane.
  db::LongLaneScope lane;
  // Filled inside the try and serialised after it, so a failure halfway drops what was read so
  // far.
  records::DoctorSyncResponse r;
  try {
    auto conn = pool.acquire();
    r.history_id = store::history_id(*conn);
    // Taken before the doctors are read, for the same reason as in serve_patients.
    r.sync_through = store::next_sync_through(*conn);
    r.doctors = store::list_doctors_changed(*conn, since.value_or(kEpochCursor), r.sync_through);
    // The lookup lists ignore `since`: each pull carries them whole, even when no doctor changed.
    r.specialities = store::list_lookup_entries(*conn, store::DoctorLookup::kSpeciality);
    r.designations = store::list_lookup_entries(*conn, store::DoctorLookup::kDesignation);
    r.medical_councils = store::list_lookup_entries(*conn, store::DoctorLookup::kMedicalCouncil);
  } catch (const std::exception& e) {
    return internal_error(e);
  }
  return json_answer(records::to_json(r));
}

// Each handler that reads the database holds its own copy of the pool pointer, as it runs long
// after this function has returned.
void add_host_routes(SyncServer& server, db::PoolPtr pool) {
  server.get("/health",
             [](const httplib::Request&, httplib::Response& res) { send(res, health_answer()); });
  server.get("/sync/patients", [pool](const httplib::Request& req, httplib::Response& res) {
    send(res, serve_patients(*pool, since_of(req), counters_told(req)));
  });
  server.get("/sync/doctors", [pool](const httplib::Request& req, httplib::Response& res) {
    send(res, serve_doctors(*pool, since_of(req)));
  });
}

}  // namespace kalvix::sync
