// An order placed with a supplier outside the system, as the orders screen and the pharmacy
// dashboard read it.
#pragma once

#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct SupplierOrder {
  std::string id;
  std::optional<std::string> supplier_id;
  // The name typed for the order, else the name of the supplier it names.
  std::optional<std::string> supplier_name;
  std::optional<std::string> supplier_contact_number;
  std::string order_type;
  std::string communication_mode;
  std::string informed_by_user_id;
  std::string informed_by_name;
  std::optional<std::string> supplier_contact_person;
  std::string contacted_at;
  std::optional<std::string> estimated_delivery_date;
  bool is_received = false;
  std::optional<std::string> received_at;
  bool is_special_item = false;
  std::optional<std::string> patient_name;
  std::optional<std::string> patient_phone;
  std::optional<std::string> patient_id;
  std::optional<std::string> notes;
};

// SupplierOrderRow: {id, supplierId, supplierName, supplierContactNumber, orderType,
// communicationMode, informedByUserId, informedByName, supplierContactPerson, contactedAt,
// estimatedDeliveryDate, isReceived, receivedAt, isSpecialItem, patientName, patientPhone,
// patientId, notes}
inline Json to_json(const SupplierOrder& o) {
  Json out = Json::object();
  out["id"] = o.id;
  out["supplierId"] = nullable(o.supplier_id);
  out["supplierName"] = o.supplier_name.value_or("Unknown supplier");
  out["supplierContactNumber"] = nullable(o.supplier_contact_number);
  out["orderType"] = o.order_type;
  out["communicationMode"] = o.communication_mode;
  out["informedByUserId"] = o.informed_by_user_id;
  out["informedByName"] = o.informed_by_name;
  out["supplierContactPerson"] = nullable(o.supplier_contact_person);
  out["contactedAt"] = o.contacted_at;
  out["estimatedDeliveryDate"] = nullable(o.estimated_delivery_date);
  out["isReceived"] = o.is_received;
  out["receivedAt"] = nullable(o.received_at);
  out["isSpecialItem"] = o.is_special_item;
  out["patientName"] = nullable(o.patient_name);
  out["patientPhone"] = nullable(o.patient_phone);
  out["patientId"] = nullable(o.patient_id);
  out["notes"] = nullable(o.notes);
  return out;
}

}  // namespace kalvix::records
