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
  return ObjectWriter(10)
      .add("id", p.id)
      .add("name", p.name)
      .add("legalName", p.legal_name)
      .add_nullable("mrn", p.mrn)
      .add("phone", p.phone)
      .add_nullable("abhaId", p.abha_id)
      .add_nullable("age", p.age)
      .add_nullable("sex", p.sex)
      .add_nullable("address", p.address)
      .add("recordType", p.record_type)
      .done();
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
  return ObjectWriter(5)
      .add("id", p.id)
      .add("name", p.name)
      .add_nullable("mrn", p.mrn)
      .add("phone", p.phone)
      .add("matchedExisting", true)
      .done();
}

}  // namespace kalvix::records
