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
  // The change stamp (store/change_stamps.h): a form sends it back with its edit.
  std::string updated_at;
};

// {id, name, registrationNumber, phone, degree, specialityId, specialityName, designationId,
//  designationName, medicalCouncilId, medicalCouncilName, updatedAt}
inline Json to_json(const DoctorRecord& d, std::size_t extra_fields = 0) {
  return ObjectWriter(12 + extra_fields)
      .add("id", d.id)
      .add("name", d.name)
      .add("registrationNumber", d.registration_number)
      .add_nullable("phone", d.phone)
      .add_nullable("degree", d.degree)
      .add_nullable("specialityId", d.speciality_id)
      .add_nullable("specialityName", d.speciality_name)
      .add_nullable("designationId", d.designation_id)
      .add_nullable("designationName", d.designation_name)
      .add_nullable("medicalCouncilId", d.medical_council_id)
      .add_nullable("medicalCouncilName", d.medical_council_name)
      .add("updatedAt", d.updated_at)
      .done();
}

// One entry of the doctor list: the record followed by practice figures this version does not
// compute (no bills are linked to doctors yet).
inline Json to_list_item_json(const DoctorRecord& d) {
  Json out = to_json(d, 4);
  auto& fields = out.get_ref<Json::object_t&>();
  fields.emplace_back("totalBills", 0);
  fields.emplace_back("totalSales", 0.0);
  fields.emplace_back("lastBillDate", nullptr);
  fields.emplace_back("lastBillNumber", nullptr);
  return out;
}

struct DoctorLookupItem {
  std::string id;
  std::string name;
};

// {id, name}
inline Json to_json(const DoctorLookupItem& l) {
  return ObjectWriter(2).add("id", l.id).add("name", l.name).done();
}

}  // namespace kalvix::records
