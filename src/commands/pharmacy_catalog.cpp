#include "commands/pharmacy_catalog.h"

#include <algorithm>
#include <vector>

#include "app/command.h"
#include "commands/json_lists.h"
#include "commands/patients.h"
#include "commands/registered_data.h"
#include "records/product.h"
#include "records/supplier_order.h"
#include "store/change_stamps.h"
#include "store/products.h"
#include "store/supplier_orders.h"
#include "support/ids.h"
#include "support/phone_numbers.h"
#include "support/product_bounds.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::trimmed;
using app::trimmed_or_null;
using app::within_limit;
using support::TextKind;

namespace {

// Whether the text holds anything but white space.
bool has_content(const std::optional<std::string>& text) {
  return text && !support::trim_unicode_white_space(*text).empty();
}

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
           return lower(x) == lower(y);
         });
}

Json save_product_catalog(CommandContext& ctx) {
  const auto id = ctx.opt_str("id");
  const std::string name = ctx.str("name");
  const auto item_type = ctx.opt_str("itemType");
  const auto manufacturer_name = ctx.opt_str("manufacturerName");
  const double gst_percent = ctx.f64("gstPercent");
  const std::int64_t units_per_pack = ctx.i64("unitsPerPack");
  const auto hsn_code = ctx.opt_str("hsnCode");
  const std::int64_t minimum_stock = ctx.i64("minimumStock");
  const auto reorder_quantity = ctx.opt_i64("reorderQuantity");
  const auto drug_schedule = ctx.opt_str("drugSchedule");
  const bool is_narcotic = ctx.boolean("isNarcotic");
  const auto classification_name = ctx.opt_str("classificationName");
  const auto molecule_name = ctx.opt_str("moleculeName");
  const auto composition_strength = ctx.opt_str("compositionStrength");
  // The change stamp the form loaded the product with; none saves as it always has.
  const auto loaded_stamp = ctx.opt_str("updatedAt");

  records::Product p;
  p.name = trimmed(name);
  if (p.name.empty()) throw CommandError("Product name is required.");
  const auto text = [](const std::optional<std::string>& sent, std::string_view what) {
    return within_limit(trimmed_or_null(sent), TextKind::name, what);
  };
  // A name is written only when the product is made; an edit sends the stored one back, which
  // an older build may have let be longer.
  if (!id) p.name = within_limit(std::move(p.name), TextKind::name, "Product name");
  p.item_type = text(item_type, "Item type");
  p.manufacturer_name = text(manufacturer_name, "Manufacturer name");
  // Every receipt and sale line of the product is held to these; a product outside them could
  // never be received.
  if (!support::gst_percent_in_range(gst_percent)) throw CommandError(support::kGstRangeText);
  p.gst_percent = gst_percent;
  if (!support::units_per_pack_in_range(units_per_pack)) {
    throw CommandError(support::units_per_pack_range_text());
  }
  p.units_per_pack = std::max<std::int64_t>(units_per_pack, 1);
  p.hsn_code = text(hsn_code, "HSN code");
  p.minimum_stock = std::max<std::int64_t>(minimum_stock, 0);
  if (reorder_quantity) p.reorder_quantity = std::max<std::int64_t>(*reorder_quantity, 0);
  if (auto schedule = text(drug_schedule, "Drug schedule")) {
    p.drug_schedule = support::to_upper_unicode(*schedule);
  }
  p.is_narcotic = is_narcotic;
  p.classification_name = text(classification_name, "Classification");
  p.molecule_name = text(molecule_name, "Molecule");
  p.composition_strength = text(composition_strength, "Strength");

  auto conn = ctx.pool().acquire();
  // One write transaction: an edit's check that the product is still live and keeps its name
  // (an archive a moment earlier refuses the edit rather than writing to an archived product); a
  // new product's duplicate check and insert, so two windows creating the same product at once
  // cannot both pass the check; and the change stamp the answer carries is the one this save
  // left.
  db::Transaction tx(*conn);
  if (id) {
    const auto stored = store::active_product_name(*conn, *id);
    if (!stored) throw CommandError("Product not found or has been archived.");
    if (!equal_ignoring_ascii_case(*stored, p.name)) {
      throw CommandError("Product name cannot be changed after it is created.");
    }
    p.id = *id;
    store::refuse_if_changed_since(
        store::update_product_attributes(*conn, p, support::now_iso(), loaded_stamp),
        store::Stamped::kProducts, loaded_stamp);
  } else {
    if (store::count_active_products_named(*conn, p.name) > 0) {
      throw CommandError("A product with this name already exists.");
    }
    p.id = support::new_id();
    store::insert_product(*conn, p);
  }
  p.updated_at = store::change_stamp(*conn, store::Stamped::kProducts, p.id).value_or("");
  tx.commit();
  return records::to_json(p);
}

std::string list_products_catalog(CommandContext& ctx) {
  const auto search = trimmed_or_null(ctx.opt_str("search"));
  const bool include = ctx.opt_bool("includeManufacturerAndType").value_or(false);
  auto conn = ctx.pool().acquire();
  return json_array_text(
      [&](const auto& emit) { store::for_each_catalog_product(*conn, search, include, emit); });
}

Json find_product_replacements(CommandContext& ctx) {
  const std::string product_id = ctx.str("productId");
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& row : store::find_product_replacements(*conn, product_id)) {
    out.push_back(records::to_replacement_json(row));
  }
  return out;
}

Json search_catalog_facets(CommandContext& ctx) {
  const std::string search = trimmed(ctx.str("search"));
  // Shorter than two bytes matches too much to be useful; nothing is read.
  if (search.size() < 2) return records::to_json(records::CatalogFacetResults{});
  auto conn = ctx.pool().acquire();
  return records::to_json(store::search_catalog_facets(*conn, search));
}

constexpr const char* kSeveralPatientsMatchText =
    "Several patients match this name and phone: choose one from the list.";

Json log_supplier_dispatch(CommandContext& ctx) {
  const app::ObjectArg input = ctx.object("input", "SupplierOrderDispatchInput");
  records::SupplierOrder o;
  // The codes, the acting user and the contact instant are stored as sent, and held to the one
  // rule like every stored text: the list of orders carries each of them.
  o.order_type = within_limit(input.str("orderType"), TextKind::name, "Order type");
  const auto supplier_id = input.opt_str("supplierId");
  const auto text = [&](const char* key, TextKind kind, std::string_view what) {
    return within_limit(trimmed_or_null(input.opt_str(key)), kind, what);
  };
  o.supplier_name = text("supplierName", TextKind::name, "Supplier name");
  o.supplier_contact_number = text("supplierContactNumber", TextKind::name, "Contact number");
  o.communication_mode =
      within_limit(input.str("communicationMode"), TextKind::name, "Communication mode");
  o.informed_by_user_id =
      within_limit(input.str("informedByUserId"), TextKind::name, "Informed by");
  o.supplier_contact_person = text("supplierContactPerson", TextKind::name, "Contact person");
  const auto contacted_at =
      within_limit(input.opt_str("contactedAt"), TextKind::name, "Order date");
  o.estimated_delivery_date =
      text("estimatedDeliveryDate", TextKind::name, "Estimated delivery date");
  o.is_special_item = input.boolean("isSpecialItem");
  accept_identity_args(input);
  o.patient_name = text("patientName", TextKind::name, "Patient name");
  o.patient_phone = text("patientPhone", TextKind::name, "Patient phone");
  const auto patient_id = input.opt_str("patientId");
  // A patient named by the name and phone typed rather than chosen is registered with the order
  // when not on file (the screen asks so; other callers store the name alone, as ever).
  const bool register_patient = input.opt_bool("registerPatient").value_or(false);
  o.notes = text("notes", TextKind::note, "Note");

  o.id = support::new_id();
  o.contacted_at = contacted_at ? *contacted_at : support::now_iso();
  // Ids are stored as sent (a blank one as none) so the supplier filter matches them exactly.
  if (has_content(supplier_id)) o.supplier_id = supplier_id;
  if (has_content(patient_id)) o.patient_id = patient_id;
  o.informed_by_name = "Owner";

  auto conn = ctx.pool().acquire();
  // One write transaction: the patient on file is looked for, and registered when missing,
  // under the write lock, so two saves naming the same new patient register one.
  db::Transaction tx(*conn);
  std::optional<records::PatientRecord> registered;
  if (!o.patient_id && o.patient_name) {
    // The name and phone of a patient on file are that patient. When several patients on file
    // have both (a household where two share a name, or one person registered twice) which of
    // them is meant is not known: none is linked, and nobody is registered. The screen is told
    // so, to have one chosen from the list; an older caller's order keeps the name and phone as
    // typed, as for a patient not on file.
    std::vector<records::PatientRecord> matches;
    if (o.patient_phone) {
      matches = store::find_patients_by_name_and_phone(*conn, *o.patient_name,
                                                       support::same_phone_forms(*o.patient_phone));
    }
    if (matches.size() > 1 && register_patient) throw CommandError(kSeveralPatientsMatchText);
    std::optional<records::PatientRecord> patient;
    if (matches.size() == 1) patient = matches.front();
    if (matches.empty() && register_patient) {
      ensure_registered_data_writable(*conn);
      TypedPatient typed;
      typed.name = *o.patient_name;
      typed.phone = o.patient_phone.value_or("");
      registered = register_new_patient(*conn, checked_patient_fields(typed));
      patient = registered;
    }
    if (patient) {
      o.patient_id = patient->id;
      o.patient_name = patient->name;
      o.patient_phone = patient->phone;
    }
  }
  store::insert_supplier_order(*conn, o);
  auto saved = store::find_supplier_order(*conn, o.id);
  if (!saved) throw CommandError("Saved order could not be reloaded.");
  // The order as listed, and the patient registered with it (null when none was).
  Json answer = records::to_json(*saved);
  answer["registeredPatient"] = registered ? records::to_json(*registered) : Json(nullptr);
  tx.commit();
  return answer;
}

std::string list_supplier_orders(CommandContext& ctx) {
  accept_identity_args(ctx);
  auto supplier_id = ctx.opt_str("supplierId");
  if (!has_content(supplier_id)) supplier_id.reset();
  const bool only_open = ctx.opt_bool("onlyOpen").value_or(false);
  auto conn = ctx.pool().acquire();
  return json_array_text([&](const auto& emit) {
    store::for_each_supplier_order(*conn, supplier_id, only_open, emit);
  });
}

Json mark_order_as_received(CommandContext& ctx) {
  const std::string order_id = ctx.str("orderId");
  ctx.opt_str("userId");
  auto conn = ctx.pool().acquire();
  store::mark_supplier_order_received(*conn, order_id, support::now_iso());
  return nullptr;
}

Json delete_supplier_order(CommandContext& ctx) {
  const std::string order_id = ctx.str("orderId");
  auto conn = ctx.pool().acquire();
  store::delete_supplier_order(*conn, order_id);
  return nullptr;
}

}  // namespace

void register_pharmacy_catalog_commands(app::Registry& registry) {
  registry.add_pooled("save_product_catalog", save_product_catalog);
  registry.add_pooled_text("list_products_catalog", list_products_catalog);
  registry.add_pooled("find_product_replacements", find_product_replacements);
  registry.add_pooled("search_catalog_facets", search_catalog_facets);
  registry.add_pooled("log_supplier_dispatch", log_supplier_dispatch);
  registry.add_pooled_text("list_supplier_orders", list_supplier_orders);
  registry.add_pooled("mark_order_as_received", mark_order_as_received);
  registry.add_pooled("delete_supplier_order", delete_supplier_order);
}

}  // namespace kalvix::commands
