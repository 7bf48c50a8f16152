// Doctors of the directory and the entries of their lookup lists (speciality, designation,
// medical council).
#pragma once

#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct DoctorRecord {
  std::string id;
  std::string name;
  std::string registration_number;
  std::optional<std::string> phone;
  std::optional<std::string> degree;
  std::optional<std::string> speciality_id;  // null when none or when it names no lookup row
  std::optional<std::string> speciality_name;
  std::optional<std::string> designation_id;
  std::optional<std::string> designation_name;
  std::optional<std::string> medical_council_id;
  std::optional<std::string> medical_council_name;
};

// {id, name, registrationNumber, phone, degree, specialityId, specialityName, designationId,
//  designationName, medicalCouncilId, medicalCouncilName}
inline Json to_json(const DoctorRecord& d) {
  Json out = Json::object();
  out["id"] = d.id;
  out["name"] = d.name;
  out["registrationNumber"] = d.registration_number;
  out["phone"] = nullable(d.phone);
  out["degree"] = nullable(d.degree);
  out["specialityId"] = nullable(d.speciality_id);
  out["specialityName"] = nullable(d.speciality_name);
  out["designationId"] = nullable(d.designation_id);
  out["designationName"] = nullable(d.designation_name);
  out["medicalCouncilId"] = nullable(d.medical_council_id);
  out["medicalCouncilName"] = nullable(d.medical_council_name);
  return out;
}

// One entry of the doctor list: the record followed by practice figures this version does not
// compute (no bills are linked to doctors yet).
inline Json to_list_item_json(const DoctorRecord& d) {
  Json out = to_json(d);
  out["totalBills"] = 0;
  out["totalSales"] = 0.0;
  out["lastBillDate"] = nullptr;
  out["lastBillNumber"] = nullptr;
  return out;
}

struct DoctorLookupItem {
  std::string id;
  std::string name;
};

// {id, name}
inline Json to_json(const DoctorLookupItem& l) {
  Json out = Json::object();
  out["id"] = l.id;
  out["name"] = l.name;
  return out;
}

}  // namespace kalvix::records
