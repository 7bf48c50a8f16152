// A registered person as every module sees them: reception registers them, billing, diagnostics
// and the point of sale pick them, and installation sync copies them to the other computers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct PatientRecord {
  std::string id;
  std::string name;        // the stable internal name, used for search and matching
  std::string legal_name;  // the name for printouts and insurers; never empty
  std::optional<std::string> mrn;
  std::string phone;
  std::optional<std::string> abha_id;
  std::optional<std::int64_t> age;
  std::optional<std::string> sex;  // "M", "F" or "O"
  std::optional<std::string> address;
  std::string record_type;  // "registered" or "walkin"
};

// {id, name, legalName, mrn, phone, abhaId, age, sex, address, recordType}
inline Json to_json(const PatientRecord& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["legalName"] = p.legal_name;
  out["mrn"] = nullable(p.mrn);
  out["phone"] = p.phone;
  out["abhaId"] = nullable(p.abha_id);
  out["age"] = nullable(p.age);
  out["sex"] = nullable(p.sex);
  out["address"] = nullable(p.address);
  out["recordType"] = p.record_type;
  return out;
}

// The short record that fills a form from an exact MRN.
struct PatientLookupRow {
  std::string id;
  std::string name;
  std::optional<std::string> mrn;
  std::string phone;
};

// {id, name, mrn, phone, matchedExisting}
inline Json to_json(const PatientLookupRow& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["mrn"] = nullable(p.mrn);
  out["phone"] = p.phone;
  out["matchedExisting"] = true;
  return out;
}

}  // namespace kalvix::records
