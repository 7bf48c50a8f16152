// An order placed with a supplier outside the system, as the orders screen and the pharmacy
// dashboard read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
template <class W>
void visit_fields(W& w, const SupplierOrder& o) {
  w.field("id", o.id);
  w.field("supplierId", o.supplier_id);
  w.field("supplierName", o.supplier_name ? std::string_view(*o.supplier_name)
                                          : std::string_view("Unknown supplier"));
  w.field("supplierContactNumber", o.supplier_contact_number);
  w.field("orderType", o.order_type);
  w.field("communicationMode", o.communication_mode);
  w.field("informedByUserId", o.informed_by_user_id);
  w.field("informedByName", o.informed_by_name);
  w.field("supplierContactPerson", o.supplier_contact_person);
  w.field("contactedAt", o.contacted_at);
  w.field("estimatedDeliveryDate", o.estimated_delivery_date);
  w.field("isReceived", o.is_received);
  w.field("receivedAt", o.received_at);
  w.field("isSpecialItem", o.is_special_item);
  w.field("patientName", o.patient_name);
  w.field("patientPhone", o.patient_phone);
  w.field("patientId", o.patient_id);
  w.field("notes", o.notes);
}

}  // namespace kalvix::records
