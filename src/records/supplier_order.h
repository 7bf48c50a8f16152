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
  return ObjectWriter(18)
      .add("id", o.id)
      .add_nullable("supplierId", o.supplier_id)
      .add("supplierName", o.supplier_name.value_or("Unknown supplier"))
      .add_nullable("supplierContactNumber", o.supplier_contact_number)
      .add("orderType", o.order_type)
      .add("communicationMode", o.communication_mode)
      .add("informedByUserId", o.informed_by_user_id)
      .add("informedByName", o.informed_by_name)
      .add_nullable("supplierContactPerson", o.supplier_contact_person)
      .add("contactedAt", o.contacted_at)
      .add_nullable("estimatedDeliveryDate", o.estimated_delivery_date)
      .add("isReceived", o.is_received)
      .add_nullable("receivedAt", o.received_at)
      .add("isSpecialItem", o.is_special_item)
      .add_nullable("patientName", o.patient_name)
      .add_nullable("patientPhone", o.patient_phone)
      .add_nullable("patientId", o.patient_id)
      .add_nullable("notes", o.notes)
      .done();
}

}  // namespace kalvix::records
