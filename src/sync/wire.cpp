/*
 * Turns the JSON text of sync and feed answers, and of single kept rows, into records structs, and
 * turns rows back into JSON text. The response parsers share one path: parse_strict builds the
 * document, as_object checks its top level, the req_ and opt_ helpers fetch fields by key, and
 * array items go one by one to the read_ functions. A violation surfaces as WireError, and since
 * the struct is returned only at the end, one bad row rejects the whole answer instead of leaving
 * it half filled. No state is kept between calls.
 */
#include "sync/wire.h"

#include <limits>
#include <map>
#include <set>
#include <vector>

namespace kalvix::sync {
namespace {

using Json = nlohmann::json;

// Parses the document, refusing a key that appears twice in one object.
Json parse_strict(const std::string& body) {
  // One set of keys for each object now open, innermost last. The same key may thus occur in a
  // nested object or in several items of an array, but not twice in one object.
  std::vector<std::set<std::string>> keys;
  Json::parser_callback_t cb = [&keys](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        // The check has to happen during parsing: the finished Json object holds a single value
        // for a key, so a repeat could no longer be seen.
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
          throw WireError("duplicate key " + parsed.get<std::string>());
        }
        break;
      default:
        break;
    }
    // Returning false would make the parser drop the value.
    return true;
  };
  try {
    return Json::parse(body, cb);
  } catch (const Json::exception& e) {
    // Gives callers a single error type to catch. The WireError thrown in the callback is not a
    // Json::exception, so it passes this handler unchanged.
    throw WireError(e.what());
  }
}

// Only absence is an error here; a null is returned like any other value, and the type checks of
// the callers turn it away. The reference points into obj and is valid only as long as obj is.
const Json& required(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw WireError(std::string("missing field `") + key + "`");
  return *it;
}

std::string req_str(const Json& obj, const char* key) {
  const Json& v = required(obj, key);
  if (!v.is_string()) throw WireError(std::string("invalid type for `") + key + "`");
  return v.get<std::string>();
}

// Absent and null both give nullopt, while an empty string counts as a value. A caller that must
// tell absent from null has to ask contains() itself.
std::optional<std::string> opt_str(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw WireError(std::string("invalid type for `") + key + "`");
  return it->get<std::string>();
}

std::optional<std::int64_t> opt_i64(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  // The parser stores whole numbers without a minus sign as unsigned and negative ones as signed,
  // and is_number_integer() is true for both. So 5 takes the second branch and -5 this one.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  // 9223372036854775807 is the largest value accepted; one more would turn negative in the cast
  // and is refused below. So is 1.0, which the parser holds as a floating-point number.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  throw WireError(std::string("invalid type for `") + key + "`");
}

std::int64_t req_i64(const Json& obj, const char* key) {
  // opt_i64 answers null with nullopt, which must not be dereferenced; absence has already thrown
  // in required().
  if (required(obj, key).is_null()) throw WireError(std::string("invalid type for `") + key + "`");
  return *opt_i64(obj, key);
}

// Absent and null read as false, but 0, 1 or "true" are refused.
bool opt_bool(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw WireError(std::string("invalid type for `") + key + "`");
  return it->get<bool>();
}

const Json& req_array(const Json& obj, const char* key) {
  const Json& v = required(obj, key);
  if (!v.is_array()) throw WireError(std::string("invalid type for `") + key + "`");
  return v;
}

// Run before fields are read, so that an array or a number is reported as such and not as a
// missing field.
const Json& as_object(const Json& v) {
  if (!v.is_object()) throw WireError("expected an object");
  return v;
}

// The phone is required here, unlike a doctor's. Since patient_from_payload uses this reader too,
// making another key required would also make kept payloads without it unreadable.
records::SyncPatient read_patient(const Json& j) {
  as_object(j);
  records::SyncPatient p;
  p.id = req_str(j, "id");
  p.mrn = opt_str(j, "mrn");
  p.name = req_str(j, "name");
  p.legal_name = req_str(j, "legalName");
  p.phone = req_str(j, "phone");
  p.abha_id = opt_str(j, "abhaId");
  p.age = opt_i64(j, "age");
  p.sex = opt_str(j, "sex");
  p.address = opt_str(j, "address");
  p.created_at = req_str(j, "createdAt");
  p.updated_at = opt_str(j, "updatedAt");
  return p;
}

records::SyncDoctor read_doctor(const Json& j) {
  as_object(j);
  records::SyncDoctor d;
  d.id = req_str(j, "id");
  d.name = req_str(j, "name");
  d.registration_number = req_str(j, "registrationNumber");
  d.phone = opt_str(j, "phone");
  d.degree = opt_str(j, "degree");
  d.speciality_id = opt_str(j, "specialityId");
  d.designation_id = opt_str(j, "designationId");
  d.medical_council_id = opt_str(j, "medicalCouncilId");
  d.created_at = req_str(j, "createdAt");
  d.updated_at = opt_str(j, "updatedAt");
  return d;
}

records::SyncLookup read_lookup(const Json& j) {
  as_object(j);
  // The values are matched to the struct by position, so id must stay its first field and name its
  // second.
  return {req_str(j, "id"), req_str(j, "name")};
}

std::vector<records::SyncLookup> read_lookups(const Json& obj, const char* key) {
  std::vector<records::SyncLookup> out;
  for (const Json& item : req_array(obj, key)) out.push_back(read_lookup(item));
  return out;
}

records::FeedRow read_feed_row(const Json& j) {
  as_object(j);
  records::FeedRow r;
  r.record_id = req_str(j, "recordId");
  r.event_date = opt_str(j, "eventDate");
  // A whole number, not a JSON boolean: true is refused.
  r.is_void = req_i64(j, "isVoid");
  // The payload arrives as a string and is passed on without being parsed here.
  r.payload = req_str(j, "payload");
  return r;
}

records::AuditEventWire read_audit_event(const Json& j) {
  as_object(j);
  records::AuditEventWire e;
  e.seq = req_i64(j, "seq");
  e.id = req_str(j, "id");
  // Absent means "the pulled source's module"; null is not a module.
  if (j.contains("sourceModule")) e.source_module = req_str(j, "sourceModule");
  e.happened_at = req_str(j, "happenedAt");
  e.actor = opt_str(j, "actor");
  e.action = req_str(j, "action");
  e.entity = req_str(j, "entity");
  e.record_id = req_str(j, "recordId");
  e.reason = opt_str(j, "reason");
  // Both images are JSON carried inside strings; their content is not checked here.
  e.before_json = opt_str(j, "beforeJson");
  e.after_json = opt_str(j, "afterJson");
  return e;
}

// The counters an answer carries (absent or null from an older build): an object of whole
// numbers by key. An entry whose value is no whole number of 64 bits is passed over; what the keys
// name is judged by the puller.
std::map<std::string, std::int64_t> read_counters(const Json& doc) {
  std::map<std::string, std::int64_t> out;
  auto it = doc.find("counters");
  if (it == doc.end() || it->is_null()) return out;
  // Only the container is judged strictly: a list or a string in place of the object rejects the
  // answer, while a single odd entry such as 1.5 or null is just left out.
  if (!it->is_object()) throw WireError("invalid type for `counters`");
  for (const auto& [key, value] : it->items()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      // A number above the signed range must not reach the signed branch, where
      // 9223372036854775808 would come out negative; that is why that branch excludes unsigned
      // values again.
      out[key] = static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer() && !value.is_number_unsigned()) {
      out[key] = value.get<std::int64_t>();
    }
  }
  return out;
}

}  // namespace

// The rows stay grouped by dataset, in the order sent, and a dataset name that comes twice gives
// two entries. A missing hasMore reads as false.
records::ReportFeedResponse parse_report_feed_response(const std::string& body) {
  Json doc = parse_strict(body);
  as_object(doc);
  records::ReportFeedResponse r;
  r.module = req_str(doc, "module");
  r.machine = req_str(doc, "machine");
  r.sync_through = req_str(doc, "syncThrough");
  for (const Json& item : req_array(doc, "datasets")) {
    as_object(item);
    records::DatasetRows d;
    d.dataset = req_str(item, "dataset");
    for (const Json& row : req_array(item, "rows")) d.rows.push_back(read_feed_row(row));
    r.datasets.push_back(std::move(d));
  }
  r.has_more = opt_bool(doc, "hasMore");
  r.history_id = opt_str(doc, "historyId");
  r.counters = read_counters(doc);
  return r;
}

records::AuditFeedResponse parse_audit_feed_response(const std::string& body) {
  Json doc = parse_strict(body);
  as_object(doc);
  records::AuditFeedResponse r;
  r.module = req_str(doc, "module");
  r.machine = req_str(doc, "machine");
  // A whole number here, whereas the other three answers carry syncThrough as a string.
  r.sync_through = req_i64(doc, "syncThrough");
  for (const Json& item : req_array(doc, "events")) r.events.push_back(read_audit_event(item));
  r.has_more = opt_bool(doc, "hasMore");
  r.since_id = opt_str(doc, "sinceId");
  // since_id is empty both when the key is absent and when it is null; this flag keeps the two
  // apart.
  r.since_id_sent = doc.contains("sinceId");
  r.history_id = opt_str(doc, "historyId");
  return r;
}

records::PatientSyncResponse parse_patient_sync_response(const std::string& body) {
  Json doc = parse_strict(body);
  as_object(doc);
  records::PatientSyncResponse r;
  r.sync_through = req_str(doc, "syncThrough");
  for (const Json& item : req_array(doc, "patients")) r.patients.push_back(read_patient(item));
  r.history_id = opt_str(doc, "historyId");
  r.counters = read_counters(doc);
  return r;
}

records::DoctorSyncResponse parse_doctor_sync_response(const std::string& body) {
  Json doc = parse_strict(body);
  as_object(doc);
  records::DoctorSyncResponse r;
  r.sync_through = req_str(doc, "syncThrough");
  // The three lookup lists must be present even when they have no entries; an empty array is
  // enough.
  r.specialities = read_lookups(doc, "specialities");
  r.designations = read_lookups(doc, "designations");
  r.medical_councils = read_lookups(doc, "medicalCouncils");
  for (const Json& item : req_array(doc, "doctors")) r.doctors.push_back(read_doctor(item));
  r.history_id = opt_str(doc, "historyId");
  return r;
}

std::string to_payload(const records::SyncPatient& p) { return records::to_json(p).dump(); }
std::string to_payload(const records::SyncDoctor& d) { return records::to_json(d).dump(); }
std::string to_payload(const records::SyncLookup& l) { return records::to_json(l).dump(); }

// Goes through the same strict reader as a pulled row, so kept text with a missing required key or
// a repeated one throws WireError.
records::SyncPatient patient_from_payload(const std::string& payload) {
  return read_patient(parse_strict(payload));
}
records::SyncDoctor doctor_from_payload(const std::string& payload) {
  return read_doctor(parse_strict(payload));
}
records::SyncLookup lookup_from_payload(const std::string& payload) {
  return read_lookup(parse_strict(payload));
}

}  // namespace kalvix::sync
