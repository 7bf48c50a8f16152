// Installation sync: the configuration row, the status the settings page shows, and the
// records that cross the wire from the reception host to its clients.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/doctor.h"
#include "records/json.h"

namespace kalvix::records {

// The single `lan_sync_config` row.
struct LanSyncConfig {
  std::optional<std::string> module_name;
  std::string machine_role;  // "unconfigured", "host" or "client"
  std::optional<std::string> bind_address;
  std::optional<std::string> host_url;
  // Stays at 60 seconds for a config that is built without setting it; the value is held in whole
  // seconds and sent unchanged as pollIntervalSeconds.
  std::int64_t poll_interval_seconds = 60;
  std::optional<std::string> fallback_host_url;
  std::string sync_transport;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_error;
};

// What `get_lan_sync_status`, `save_lan_sync_config` and `sync_lan_now` answer.
struct LanSyncStatus {
  // Nested here but not in the answer: to_json below lifts each of its fields to the top level. A
  // key added for a new status field must therefore differ from the config's keys, since a second
  // assignment to the same key replaces the first value.
  LanSyncConfig config;
  bool configured = false;
  std::optional<std::string> endpoint;
  bool tailscale_connected = false;
  bool tailscale_installed = false;
  std::optional<std::string> tailscale_url;
  std::string patient_cursor;
  std::string doctor_cursor;
};

// Builds the tree by hand instead of through visit_fields, because the answer is flat while the
// struct is nested. Without that mapping the type is not Mapped, so write_json does not accept it.
// Keys keep the order of the assignments, as Json is an ordered object.
inline Json to_json(const LanSyncStatus& s) {
  Json out = Json::object();
  out["moduleName"] = nullable(s.config.module_name);
  out["machineRole"] = s.config.machine_role;
  out["bindAddress"] = nullable(s.config.bind_address);
  out["hostUrl"] = nullable(s.config.host_url);
  out["fallbackHostUrl"] = nullable(s.config.fallback_host_url);
  out["syncTransport"] = s.config.sync_transport;
  out["pollIntervalSeconds"] = s.config.poll_interval_seconds;
  out["lastSyncAt"] = nullable(s.config.last_sync_at);
  out["lastError"] = nullable(s.config.last_error);
  out["configured"] = s.configured;
  out["endpoint"] = nullable(s.endpoint);
  out["tailscaleConnected"] = s.tailscale_connected;
  out["tailscaleInstalled"] = s.tailscale_installed;
  out["tailscaleUrl"] = nullable(s.tailscale_url);
  out["patientCursor"] = s.patient_cursor;
  out["doctorCursor"] = s.doctor_cursor;
  return out;
}

// A registered patient as the host sends it.
struct SyncPatient {
  std::string id;
  std::optional<std::string> mrn;
  std::string name;
  std::string legal_name;
  std::string phone;
  std::optional<std::string> abha_id;
  std::optional<std::int64_t> age;
  std::optional<std::string> sex;
  std::optional<std::string> address;
  std::string created_at;
  std::optional<std::string> updated_at;
};

// Each key is written even when its value is absent: a patient with no MRN and no age still has
// "mrn": null and "age": null, so the shape of the object never varies.
inline Json to_json(const SyncPatient& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["mrn"] = nullable(p.mrn);
  out["name"] = p.name;
  out["legalName"] = p.legal_name;
  out["phone"] = p.phone;
  out["abhaId"] = nullable(p.abha_id);
  out["age"] = nullable(p.age);
  out["sex"] = nullable(p.sex);
  out["address"] = nullable(p.address);
  out["createdAt"] = p.created_at;
  out["updatedAt"] = nullable(p.updated_at);
  return out;
}

// A doctor as the host sends it.
struct SyncDoctor {
  std::string id;
  std::string name;
  std::string registration_number;
  std::optional<std::string> phone;
  std::optional<std::string> degree;
  // This and the next two are ids only; the doctor's JSON carries no names for them.
  std::optional<std::string> speciality_id;
  std::optional<std::string> designation_id;
  std::optional<std::string> medical_council_id;
  std::string created_at;
  std::optional<std::string> updated_at;
};

inline Json to_json(const SyncDoctor& d) {
  Json out = Json::object();
  out["id"] = d.id;
  out["name"] = d.name;
  out["registrationNumber"] = d.registration_number;
  out["phone"] = nullable(d.phone);
  out["degree"] = nullable(d.degree);
  out["specialityId"] = nullable(d.speciality_id);
  out["designationId"] = nullable(d.designation_id);
  out["medicalCouncilId"] = nullable(d.medical_council_id);
  out["createdAt"] = d.created_at;
  out["updatedAt"] = nullable(d.updated_at);
  return out;
}

// A lookup entry on the wire is {id, name}: the DoctorLookupItem of the directory.
using SyncLookup = DoctorLookupItem;

// The two facts every answer states of the computer that serves it: the id of its history (none
// from an older build), and its counters, by key (the number each hands out next).
using CountersCarried = std::map<std::string, std::int64_t>;

// Appends to an object the caller has already begun, so these keys land after whatever it holds.
// The counters pointer has three cases: null leaves the "counters" key out, an empty map gives
// "counters": {}, and a filled map gives one member per key.
inline void add_history_and_counters(Json& out, const std::optional<std::string>& history_id,
                                     const CountersCarried* counters) {
  out["historyId"] = nullable(history_id);
  if (!counters) return;
  // Starts as an object because a default Json is null, which is what an empty map would otherwise
  // send.
  Json values = Json::object();
  // The map iterates in ascending key order, so equal counters give the same text whatever order
  // they were inserted in: b=4 then a=7 is written as {"a":7,"b":4}.
  for (const auto& [key, next] : *counters) values[key] = next;
  out["counters"] = std::move(values);
}

struct PatientSyncResponse {
  std::string sync_through;
  std::vector<SyncPatient> patients;
  std::optional<std::string> history_id;
  CountersCarried counters;
};

inline Json to_json(const PatientSyncResponse& r) {
  Json out = Json::object();
  out["syncThrough"] = r.sync_through;
  Json list = Json::array();
  for (const auto& p : r.patients) list.push_back(to_json(p));
  out["patients"] = std::move(list);
  // The address of a member is never null, so a patient answer has the "counters" key even when
  // the map is empty.
  add_history_and_counters(out, r.history_id, &r.counters);
  return out;
}

struct DoctorSyncResponse {
  std::string sync_through;
  std::vector<SyncLookup> specialities;
  std::vector<SyncLookup> designations;
  std::vector<SyncLookup> medical_councils;
  std::vector<SyncDoctor> doctors;
  std::optional<std::string> history_id;
};

inline Json to_json(const DoctorSyncResponse& r) {
  // One generic lambda serves both the lookups and the doctors, since overload resolution picks
  // to_json by the item's type. An empty vector gives [] and not null.
  auto list_of = [](const auto& items) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(to_json(item));
    return list;
  };
  Json out = Json::object();
  out["syncThrough"] = r.sync_through;
  out["specialities"] = list_of(r.specialities);
  out["designations"] = list_of(r.designations);
  out["medicalCouncils"] = list_of(r.medical_councils);
  out["doctors"] = list_of(r.doctors);
  // The struct holds no counters, and the null pointer keeps the key out of the answer altogether
  // instead of sending an empty object.
  add_history_and_counters(out, r.history_id, nullptr);
  return out;
}

}  // namespace kalvix::records
