// USG and X-ray: their study catalogues (`usg_test_templates`, `xray_test_templates`) and
// ordered studies (`usg_orders`, `xray_orders`). One design in two tables; the modality picks
// the tables from a fixed list, never from input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/imaging.h"

namespace kalvix::store {

enum class Modality { Usg, Xray };

// The invoice source type and document prefix: "USG" or "XRAY".
const char* modality_source_type(Modality m);
// The modality billed under an invoice source type, if any.
std::optional<Modality> modality_for_source_type(const std::string& source_type);

// Built-ins first, then by category (NULL first), then by name, in SQLite's byte order.
std::vector<records::StudyTemplate> list_study_templates(db::Connection& conn, Modality m);
std::optional<records::StudyTemplate> find_study_template(db::Connection& conn, Modality m,
                                                          const std::string& id);
void insert_study_template(db::Connection& conn, Modality m, const std::string& id,
                           const std::string& name, const std::optional<std::string>& category,
                           double default_price);
std::int64_t update_study_template_price(db::Connection& conn, Modality m, const std::string& id,
                                         double default_price, const std::string& updated_at);

struct NewImagingOrder {
  std::string id;
  std::string patient_id;
  std::string template_id;
  std::string template_name;
  std::optional<std::string> doctor_name;
  std::optional<std::string> print_mrn;
  std::string invoice_id;
  std::string order_date;
};
void insert_imaging_order(db::Connection& conn, Modality m, const NewImagingOrder& order);

// The studies billed on one invoice, by name in plain text order.
std::vector<records::ImagingOrderSummary> imaging_orders_of_invoice(db::Connection& conn,
                                                                    Modality m,
                                                                    const std::string& invoice_id);

inline constexpr std::int64_t kImagingOrderListLimit = 250;
// Newest first, void rows included, optionally of one patient, each in turn (the record is
// reused from row to row).
using ImagingOrderVisitor = std::function<void(const records::ImagingOrderSummary&)>;
void for_each_imaging_order(db::Connection& conn, Modality m,
                            const std::optional<std::string>& patient_id,
                            const ImagingOrderVisitor& fn,
                            std::int64_t limit = kImagingOrderListLimit);

// --- The bill side -------------------------------------------------------------------------

// Marks the live studies of an invoice void with the reason; returns the rows changed.
std::int64_t void_imaging_orders_of_invoice(db::Connection& conn, Modality m,
                                            const std::string& invoice_id,
                                            const std::string& reason, const std::string& now);
std::int64_t count_cancelled_imaging_orders(db::Connection& conn, Modality m,
                                            const std::string& invoice_id);

struct StudyToBill {
  std::string order_id;
  std::string template_name;
  double price = 0;  // the catalogue's current price
};
// Every study of the invoice (void or not) whose catalogue entry still exists, by name without
// regard to ASCII case, then id.
std::vector<StudyToBill> imaging_studies_to_rebill(db::Connection& conn, Modality m,
                                                   const std::string& invoice_id);
// Moves every study of the old invoice to the new one and makes it live again (the void reason
// stays); returns the rows moved.
std::int64_t move_imaging_orders(db::Connection& conn, Modality m, const std::string& from_invoice,
                                 const std::string& to_invoice);

}  // namespace kalvix::store
