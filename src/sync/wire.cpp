#include "sync/wire.h"

#include <limits>
#include <set>
#include <vector>

namespace kalvix::sync {
namespace {

using Json = nlohmann::json;

// Parses the document, refusing a key that appears twice in one object.
Json parse_strict(const std::string& body) {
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
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
          throw WireError("duplicate key " + parsed.get<std::string>());
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(body, cb);
  } catch (const Json::exception& e) {
    throw WireError(e.what());
  }
}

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

std::optional<std::string> opt_str(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw WireError(std::string("invalid type for `") + key + "`");
  return it->get<std::string>();
}

std::optional<std::int64_t> opt_i64(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  throw WireError(std::string("invalid type for `") + key + "`");
}

const Json& req_array(const Json& obj, const char* key) {
  const Json& v = required(obj, key);
  if (!v.is_array()) throw WireError(std::string("invalid type for `") + key + "`");
  return v;
}

const Json& as_object(const Json& v) {
  if (!v.is_object()) throw WireError("expected an object");
  return v;
}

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
  return {req_str(j, "id"), req_str(j, "name")};
}

std::vector<records::SyncLookup> read_lookups(const Json& obj, const char* key) {
  std::vector<records::SyncLookup> out;
  for (const Json& item : req_array(obj, key)) out.push_back(read_lookup(item));
  return out;
}

}  // namespace

records::PatientSyncResponse parse_patient_sync_response(const std::string& body) {
  Json doc = parse_strict(body);
  as_object(doc);
  records::PatientSyncResponse r;
  r.sync_through = req_str(doc, "syncThrough");
  for (const Json& item : req_array(doc, "patients")) r.patients.push_back(read_patient(item));
  return r;
}

records::DoctorSyncResponse parse_doctor_sync_response(const std::string& body) {
  Json doc = parse_strict(body);
  as_object(doc);
  records::DoctorSyncResponse r;
  r.sync_through = req_str(doc, "syncThrough");
  r.specialities = read_lookups(doc, "specialities");
  r.designations = read_lookups(doc, "designations");
  r.medical_councils = read_lookups(doc, "medicalCouncils");
  for (const Json& item : req_array(doc, "doctors")) r.doctors.push_back(read_doctor(item));
  return r;
}

std::string to_payload(const records::SyncPatient& p) { return records::to_json(p).dump(); }
std::string to_payload(const records::SyncDoctor& d) { return records::to_json(d).dump(); }
std::string to_payload(const records::SyncLookup& l) { return records::to_json(l).dump(); }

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
