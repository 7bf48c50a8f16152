#include "sync/client_pull.h"

#include <map>
#include <set>
#include <vector>

#include "records/json.h"
#include "store/lan_sync_config.h"
#include "store/patients.h"
#include "store/registered_sync.h"
#include "store/source_counters.h"
#include "support/log.h"
#include "support/time.h"
#include "support/unicode.h"
#include "sync/batched_apply.h"
#include "sync/config.h"
#include "sync/counters_told.h"
#include "sync/errors.h"
#include "sync/host_routes.h"
#include "sync/http_client.h"
#include "sync/tailscale.h"
#include "sync/wire.h"

namespace kalvix::sync {
namespace {

// How many clashes the status lists by name before it only counts them.
constexpr std::size_t kClashesListed = 10;

constexpr const char* kHostUnavailable = "Reception host is unavailable: ";
constexpr PullTexts kPatientTexts{kHostUnavailable,
                                  "Patient sync was rejected: ", "Invalid patient sync response: "};
constexpr PullTexts kDoctorTexts{kHostUnavailable,
                                 "Doctor sync was rejected: ", "Invalid doctor sync response: "};

// The host's counters are kept under the reception's name on every computer: a replaced host,
// whatever its address, takes over its series.
constexpr const char* kHostModule = "reception";

std::string fetch(const std::string& host_url, const std::string& path, const std::string& cursor,
                  const std::vector<store::CounterValue>& told, const PullTexts& texts,
                  const std::atomic<bool>* cancel) {
  return pulled_body(
      http_get(host_url, path, pull_query(since_with_overlap(cursor), told), {}, cancel), texts);
}

// Whether a failed statement was refused for the row it wrote (a constraint, a value of the
// wrong kind or size), leaving the transaction open, rather than for the database as a whole (a
// busy or full file, an I/O error), which must end the phase.
bool refused_for_the_row(db::Connection& conn, const db::DbError& e) {
  switch (e.primary_code()) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
    case SQLITE_ERROR:
      // SQLite undid the statement alone; had it rolled back the whole transaction, the rows
      // applied before would be gone with it.
      return sqlite3_get_autocommit(conn.handle()) == 0;
    default:
      return false;
  }
}

// One row's apply: true when it applied; false with the reason when this database refused the
// row (a clash with a local row, or a value it cannot store). Any other failure ends the phase.
template <class Apply>
bool try_apply(db::Connection& conn, Apply&& apply, std::string& reason, const char* unique_reason,
               const char* foreign_key_reason) {
  try {
    apply();
    return true;
  } catch (const db::DbError& e) {
    if (!refused_for_the_row(conn, e)) throw;
    if (e.is_unique_violation()) {
      reason = unique_reason;
    } else if (e.code() == SQLITE_CONSTRAINT_FOREIGNKEY && foreign_key_reason) {
      reason = foreign_key_reason;
    } else if (e.is_constraint()) {
      reason = e.what();
    } else {
      reason = std::string("it cannot be stored on this computer: ") + e.what();
    }
    return false;
  }
}

// The rows of one kind to apply in this phase: the answer's, in order, then the rows kept out
// by earlier pulls that the answer does not carry again. Each is tried, the refused ones once
// more after all others, in later batches (a row applied later may have freed what they
// needed), and what is still refused is kept out until the next pull.
template <class Row>
class ClashingApply {
 public:
  ClashingApply(BatchedApply& batches, db::Connection& conn, std::string entity,
                const std::vector<store::SyncClash>& stored,
                Row (*from_payload)(const std::string&))
      : batches_(batches), conn_(conn), entity_(std::move(entity)) {
    for (const store::SyncClash& c : stored) {
      if (c.entity != entity_) continue;
      stored_ids_.insert(c.record_id);
      try {
        stored_rows_.push_back(from_payload(c.payload_json));
      } catch (const std::exception&) {
        // Unreadable: let it go.
        batches_.step([&] { store::clear_sync_clash(conn_, entity_, c.record_id); });
      }
    }
  }

  template <class Apply, class Label>
  void run(const std::vector<Row>& answer, Apply&& apply, Label&& label, const char* unique_reason,
           const char* foreign_key_reason) {
    std::set<std::string> answered;
    for (const Row& r : answer) answered.insert(r.id);
    std::vector<const Row*> order;
    for (const Row& r : answer) order.push_back(&r);
    for (const Row& r : stored_rows_) {
      if (!answered.count(r.id)) order.push_back(&r);
    }
    std::vector<const Row*> refused;
    std::string reason;
    for (const Row* r : order) {
      batches_.step([&] {
        if (try_apply(
                conn_, [&] { apply(*r); }, reason, unique_reason, foreign_key_reason)) {
          applied(*r);
        } else {
          refused.push_back(r);
        }
      });
    }
    std::string now = support::now_iso();
    for (const Row* r : refused) {
      batches_.step([&] {
        if (try_apply(
                conn_, [&] { apply(*r); }, reason, unique_reason, foreign_key_reason)) {
          applied(*r);
        } else {
          store::record_sync_clash(conn_, {entity_, r->id, label(*r), reason, to_payload(*r)}, now);
        }
      });
    }
  }

 private:
  void applied(const Row& r) {
    if (stored_ids_.count(r.id)) store::clear_sync_clash(conn_, entity_, r.id);
  }

  BatchedApply& batches_;
  db::Connection& conn_;
  std::string entity_;
  std::set<std::string> stored_ids_;
  std::vector<Row> stored_rows_;
};

std::string patient_label(const records::SyncPatient& p) {
  if (p.mrn && !p.mrn->empty()) return "patient MRN " + *p.mrn;
  return "patient " + p.name;
}

const char* kLookupClash = "another entry on this computer has this name";

// The answer a phase applies: the one fetched from the cursor, or, when it is of another history
// than the cursor's, the one fetched again at once from the start.
template <class Answer>
struct PhaseAnswer {
  Answer answer;
  // Ahead of this computer's clock by more than kClockSpread: applied, its end not kept.
  bool far_ahead = false;
  // The cursor the answer is read from, kept when the answer's end is not.
  std::string cursor;
  store::AppliedAnswer applied;

  // In the apply's first batch, before any row.
  void begin(BatchedApply& batches, db::Connection& conn) {
    batches.step([&] { store::begin_answer(conn, applied, !far_ahead); });
  }
  std::string cursor_to_keep() const { return far_ahead ? cursor : answer.sync_through; }
};

// Fetches a phase's answer from `cursor` (`fetch` is given what to read from), reads it again
// from the start when it is of another history than the cursor's, and judges its end.
template <class Answer, class Fetch>
PhaseAnswer<Answer> answer_of_phase(const char* what, const char* entity, const std::string& cursor,
                                    const std::optional<std::string>& cursor_history,
                                    Fetch&& fetch) {
  PhaseAnswer<Answer> phase;
  phase.cursor = cursor;
  phase.answer = fetch(cursor);
  if (history_changed(what, cursor, cursor_history, phase.answer.sync_through,
                      phase.answer.history_id)) {
    phase.cursor = kEpochCursor;
    phase.answer = fetch(phase.cursor);
    phase.applied.replaces = true;
    phase.applied.stale_from = cursor;
  }
  phase.far_ahead = end_far_ahead(what, phase.cursor, phase.answer.sync_through);
  phase.applied.entity = entity;
  phase.applied.through = phase.answer.sync_through;
  phase.applied.history = phase.answer.history_id;
  return phase;
}

}  // namespace

std::string pulled_body(HttpGetResult r, const PullTexts& texts) {
  using O = HttpGetResult::Outcome;
  switch (r.outcome) {
    case O::kOk:
      return std::move(r.body);
    case O::kCancelled:
      throw PullCancelled();
    case O::kNoLibrary:
      // This computer cannot make any request: not the host's fault, so not worded as its.
      throw SyncError(r.description);
    case O::kNoResponse:
    case O::kBadUrl:
      break;
    case O::kStatus:
      throw SyncError(texts.rejected + r.description);
    case O::kBodyError:
      throw SyncError(texts.invalid + r.description);
  }
  throw SyncError(texts.unavailable + r.description);
}

std::string since_with_overlap(const std::string& cursor) {
  auto at = support::parse_iso(cursor);
  if (!at) return kEpochCursor;
  auto epoch = std::chrono::system_clock::time_point{};
  auto since = *at - kCursorOverlap;
  if (since <= epoch) return kEpochCursor;
  return support::format_iso(since);
}

void check_sync_through(const std::string& sync_through, const PullTexts& texts) {
  if (support::parse_iso(sync_through)) return;
  throw SyncError(std::string(texts.invalid) + "its syncThrough " +
                  records::Json(support::clip_for_message(sync_through))
                      .dump(-1, ' ', false, records::Json::error_handler_t::replace) +
                  " is not a time this computer can keep");
}

bool end_far_ahead(const std::string& what, const std::string& cursor,
                   const std::string& sync_through, std::chrono::system_clock::time_point now) {
  auto to = support::parse_iso(sync_through);
  if (!to || *to <= now + kClockSpread) return false;  // check_sync_through refused one not a time
  support::log(
      "{}: the source's syncThrough {} lies ahead of this computer's clock by more than {} "
      "hours; its rows are applied and the cursor stays at {}",
      what, sync_through, kClockSpread.count(), cursor);
  return true;
}

bool history_changed(const std::string& what, const std::string& cursor,
                     const std::optional<std::string>& cursor_history,
                     const std::string& sync_through,
                     const std::optional<std::string>& answer_history) {
  if (cursor_history && answer_history) {
    if (*cursor_history == *answer_history) return false;
    support::log(
        "{}: the source answers from another history ({}, the cursor was read from {}: restored, "
        "reset or replaced); reading everything again from the start",
        what, *answer_history, *cursor_history);
    return true;
  }
  auto from = support::parse_iso(cursor);
  auto to = support::parse_iso(sync_through);
  if (!from || !to || *to >= *from) return false;
  support::log(
      "{}: the source's change times went back from {} to {} (restored or replaced?); "
      "reading everything again from the start",
      what, cursor, sync_through);
  return true;
}

void pull_patients(db::Pool& pool, const std::string& host_url, const std::atomic<bool>* cancel) {
  std::string cursor;
  std::optional<std::string> cursor_history;
  std::vector<store::CounterValue> told;
  {
    auto conn = pool.acquire();
    cursor = store::load_sync_cursor(*conn, "patients");
    cursor_history = store::load_sync_cursor_history(*conn, "patients");
    told = store::source_counters_to_tell(*conn, kHostModule, std::chrono::system_clock::now());
  }
  PhaseAnswer<records::PatientSyncResponse> phase = answer_of_phase<records::PatientSyncResponse>(
      "LAN sync of patients", "patients", cursor, cursor_history, [&](const std::string& from) {
        std::string body = fetch(host_url, "/sync/patients", from, told, kPatientTexts, cancel);
        records::PatientSyncResponse answer;
        try {
          answer = parse_patient_sync_response(body);
        } catch (const std::exception&) {
          throw SyncError("Invalid patient sync response: error decoding response body");
        }
        check_sync_through(answer.sync_through, kPatientTexts);
        check_cancel(cancel);
        return answer;
      });
  const records::PatientSyncResponse& answer = phase.answer;
  const std::vector<store::CounterValue> counters = counters_carried_by(answer.counters);

  auto conn = pool.acquire();
  {
    BatchedApply batches(pool, *conn, cancel, BatchedApply::Audit::kSuppressed);
    phase.begin(batches, *conn);
    std::vector<store::SyncClash> stored = store::list_sync_clashes(*conn);
    ClashingApply<records::SyncPatient> patients(batches, *conn, "patients", stored,
                                                 &patient_from_payload);
    patients.run(
        answer.patients,
        [&](const records::SyncPatient& p) {
          store::upsert_synced_patient(*conn, p, phase.applied);
        },
        patient_label, "the MRN belongs to another patient on this computer", nullptr);
    if (!counters.empty()) {
      batches.step([&] { store::keep_source_counters(*conn, kHostModule, counters); });
    }
    batches.finish();
  }
  store::save_sync_cursor(*conn, "patients", phase.cursor_to_keep(), answer.history_id,
                          support::now_iso());
}

void pull_doctors(db::Pool& pool, const std::string& host_url, const std::atomic<bool>* cancel) {
  std::string cursor;
  std::optional<std::string> cursor_history;
  {
    auto conn = pool.acquire();
    cursor = store::load_sync_cursor(*conn, "doctors");
    cursor_history = store::load_sync_cursor_history(*conn, "doctors");
  }
  PhaseAnswer<records::DoctorSyncResponse> phase = answer_of_phase<records::DoctorSyncResponse>(
      "LAN sync of doctors", "doctors", cursor, cursor_history, [&](const std::string& from) {
        std::string body = fetch(host_url, "/sync/doctors", from, {}, kDoctorTexts, cancel);
        records::DoctorSyncResponse answer;
        try {
          answer = parse_doctor_sync_response(body);
        } catch (const std::exception&) {
          throw SyncError("Invalid doctor sync response: error decoding response body");
        }
        check_sync_through(answer.sync_through, kDoctorTexts);
        check_cancel(cancel);
        return answer;
      });
  const records::DoctorSyncResponse& answer = phase.answer;
  const store::AppliedAnswer& applied = phase.applied;

  auto conn = pool.acquire();
  {
    BatchedApply batches(pool, *conn, cancel, BatchedApply::Audit::kSuppressed);
    phase.begin(batches, *conn);
    std::vector<store::SyncClash> stored = store::list_sync_clashes(*conn);
    // Lookups first: doctors refer to them.
    struct LookupList {
      store::DoctorLookup list;
      const std::vector<records::SyncLookup>* entries;
      const char* label;
    };
    const LookupList lists[] = {
        {store::DoctorLookup::kSpeciality, &answer.specialities, "speciality "},
        {store::DoctorLookup::kDesignation, &answer.designations, "designation "},
        {store::DoctorLookup::kMedicalCouncil, &answer.medical_councils, "medical council "},
    };
    for (const LookupList& l : lists) {
      ClashingApply<records::SyncLookup> apply(batches, *conn, store::lookup_table(l.list), stored,
                                               &lookup_from_payload);
      apply.run(
          *l.entries,
          [&](const records::SyncLookup& e) {
            store::upsert_synced_lookup(*conn, l.list, e, applied);
          },
          [&](const records::SyncLookup& e) { return l.label + e.name; }, kLookupClash, nullptr);
    }
    ClashingApply<records::SyncDoctor> doctors(batches, *conn, "doctors", stored,
                                               &doctor_from_payload);
    doctors.run(
        answer.doctors,
        [&](const records::SyncDoctor& d) { store::upsert_synced_doctor(*conn, d, applied); },
        [](const records::SyncDoctor& d) { return "doctor " + d.name; }, "",
        "a speciality, designation or medical council it names is not on this computer");
    batches.finish();
  }
  store::save_sync_cursor(*conn, "doctors", phase.cursor_to_keep(), answer.history_id,
                          support::now_iso());
}

std::optional<std::string> clash_report(db::Connection& conn) {
  std::vector<store::SyncClash> clashes = store::list_sync_clashes(conn);
  if (clashes.empty()) return std::nullopt;
  std::string text = "Not synced because they clash with records kept on this computer: ";
  for (std::size_t i = 0; i < clashes.size() && i < kClashesListed; ++i) {
    if (i) text += "; ";
    text += clashes[i].label + " (" + clashes[i].reason + ")";
  }
  if (clashes.size() > kClashesListed) {
    text += "; and " + std::to_string(clashes.size() - kClashesListed) + " more";
  }
  return text + ".";
}

PullOutcome sync_from_host(db::Pool& pool, const std::string& host_url,
                           const std::atomic<bool>* cancel) {
  pull_patients(pool, host_url, cancel);
  pull_doctors(pool, host_url, cancel);
  auto conn = pool.acquire();
  return {clash_report(*conn)};
}

PullOutcome sync_client(db::Pool& pool, const std::atomic<bool>* cancel) {
  records::LanSyncConfig config = load_config(pool);
  if (config.machine_role != "client") {
    throw SyncError("This computer is not configured as a sync client");
  }
  // Only to be sure that Tailscale is up before the host is contacted.
  tailscale_identity();
  check_cancel(cancel);
  std::string host_url = normalized_host_url(config.host_url.value_or(""));
  return sync_from_host(pool, host_url, cancel);
}

PullOutcome sync_and_record(db::Pool& pool, const std::atomic<bool>* cancel) {
  static OnePullAtATime<PullOutcome> pulls;
  return pulls.run(&pool, "installation", cancel, [&] {
    try {
      PullOutcome outcome = sync_client(pool, cancel);
      record_pull_success(pool, outcome);
      return outcome;
    } catch (const PullCancelled&) {
      throw;
    } catch (const std::exception& e) {
      if (!(cancel && cancel->load())) set_sync_result(pool, std::string(e.what()));
      throw;
    }
  });
}

void set_sync_result(db::Pool& pool, const std::optional<std::string>& error) {
  try {
    auto conn = pool.acquire();
    store::set_sync_result(*conn, error, support::now_iso());
  } catch (const std::exception&) {
    // Nothing to report it to.
  }
}

void record_pull_success(db::Pool& pool, const PullOutcome& outcome) {
  if (!outcome.clash_report) {
    set_sync_result(pool, std::nullopt);
    return;
  }
  try {
    auto conn = pool.acquire();
    store::set_sync_success_with_report(*conn, *outcome.clash_report, support::now_iso());
  } catch (const std::exception&) {
  }
}

}  // namespace kalvix::sync
