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
  // The change stamp (store/change_stamps.h): a form sends it back with its edit.
  std::string updated_at;
};

// {id, name, legalName, mrn, phone, abhaId, age, sex, address, recordType, updatedAt}
template <class W>
void visit_fields(W& w, const PatientRecord& p) {
  w.field("id", p.id);
  w.field("name", p.name);
  w.field("legalName", p.legal_name);
  w.field("mrn", p.mrn);
  w.field("phone", p.phone);
  w.field("abhaId", p.abha_id);
  w.field("age", p.age);
  w.field("sex", p.sex);
  w.field("address", p.address);
  w.field("recordType", p.record_type);
  w.field("updatedAt", p.updated_at);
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
