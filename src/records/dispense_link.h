// A pharmacy sale, known by its reference text, recorded against an OP visit or IP admission.
#pragma once

#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct PharmacyDispenseLink {
  std::string id;
  std::string patient_id;
  std::string source_type;  // "OP" or "IP"
  std::string source_id;
  std::string pharmacy_sale_reference;
  std::optional<std::string> invoice_id;
  std::optional<std::string> notes;
  std::string linked_at;
};

// {id, patientId, sourceType, sourceId, pharmacySaleReference, invoiceId, notes, linkedAt}
inline Json to_json(const PharmacyDispenseLink& l) {
  Json out = Json::object();
  out["id"] = l.id;
  out["patientId"] = l.patient_id;
  out["sourceType"] = l.source_type;
  out["sourceId"] = l.source_id;
  out["pharmacySaleReference"] = l.pharmacy_sale_reference;
  out["invoiceId"] = nullable(l.invoice_id);
  out["notes"] = nullable(l.notes);
  out["linkedAt"] = l.linked_at;
  return out;
}

}  // namespace kalvix::records
