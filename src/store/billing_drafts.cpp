/*
 * Stores billing drafts, with their line items as JSON text in one column. Writes bind that text
 * as the caller supplies it, so the items must already be in the form draft_items_json produces.
 * Reads share one column list and one row mapper, which parses the text back into items.
 */
#include "store/billing_drafts.h"

#include <nlohmann/json.hpp>

namespace kalvix::store {

using records::BillingDraft;
using records::DraftLineItem;

namespace {

// Every read of a draft takes its patient's name with it, looked up by the patient's key.
constexpr const char* kDraftColumns =
    "d.id, d.patient_id, d.source_type, d.source_id, d.items_json, d.discount_amount, "
    "d.tax_amount, d.created_at, d.updated_at, pt.name";
// The LEFT JOIN keeps drafts that have no patient, or whose patient row is gone; their
// patient_name is then empty.
constexpr const char* kDraftFrom =
    " FROM billing_drafts d LEFT JOIN patients pt ON pt.id = d.patient_id";

// Reads by position, so it must follow the order of kDraftColumns.
BillingDraft draft_from_row(const db::Row& r) {
  BillingDraft d;
  d.id = r[0].as_text();
  d.patient_id = r[1].opt_text();
  d.source_type = r[2].as_text();
  d.source_id = r[3].opt_text();
  d.items = parse_draft_items(r[4].as_text());
  d.discount_amount = r[5].as_real();
  d.tax_amount = r[6].as_real();
  d.created_at = r[7].as_text();
  d.updated_at = r[8].as_text();
  d.patient_name = r[9].opt_text();
  return d;
}

}  // namespace

std::string draft_items_json(const std::vector<DraftLineItem>& items) {
  records::Json out = records::Json::array();
  for (const auto& item : items) out.push_back(records::to_json(item));
  return out.dump();
}

std::vector<DraftLineItem> parse_draft_items(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value, which is not an array and so ends
  // in the empty result below.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  std::vector<DraftLineItem> out;
  for (const auto& entry : parsed) {
    // One bad entry empties the whole result, so a partial list never passes for the full draft:
    // two good items and a third with quantity "2" as a string give no items at all. Extra keys
    // are ignored.
    if (!entry.is_object()) return {};
    auto d = entry.find("description");
    auto q = entry.find("quantity");
    auto p = entry.find("unitPrice");
    if (d == entry.end() || q == entry.end() || p == entry.end()) return {};
    if (!d->is_string() || !q->is_number() || !p->is_number()) return {};
    out.push_back({d->get<std::string>(), q->get<double>(), p->get<double>()});
  }
  return out;
}

void insert_billing_draft(db::Connection& conn, const std::string& id, const DraftFields& f,
                          const std::string& now) {
  // ?8 fills both timestamps, so a new draft starts with created_at equal to updated_at.
  conn.execute(
      "INSERT INTO billing_drafts (id, patient_id, source_type, source_id, items_json, "
      "discount_amount, tax_amount, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      {id, f.patient_id, f.source_type, f.source_id, f.items_json, f.discount_amount.rupees(),
       f.tax_amount.rupees(), now});
}

void update_billing_draft(db::Connection& conn, const std::string& id, const DraftFields& f,
                          const std::string& now) {
  // Replaces every field but created_at. An id that matches no draft changes nothing, and the
  // caller is not told.
  conn.execute(
      "UPDATE billing_drafts SET patient_id = ?2, source_type = ?3, source_id = ?4, "
      "items_json = ?5, discount_amount = ?6, tax_amount = ?7, updated_at = ?8 WHERE id = ?1",
      {id, f.patient_id, f.source_type, f.source_id, f.items_json, f.discount_amount.rupees(),
       f.tax_amount.rupees(), now});
}

BillingDraft get_billing_draft(db::Connection& conn, const std::string& id) {
  return draft_from_row(conn.fetch_one(
      std::string("SELECT ") + kDraftColumns + kDraftFrom + " WHERE d.id = ?1", {id}));
}

std::vector<BillingDraft> list_billing_drafts(db::Connection& conn, int limit) {
  std::vector<BillingDraft> out;
  // Most recently changed first, so updating a draft moves it to the top.
  for (const auto& r : conn.fetch_all(std::string("SELECT ") + kDraftColumns + kDraftFrom +
                                          " ORDER BY d.updated_at DESC LIMIT ?1",
                                      {limit})) {
    out.push_back(draft_from_row(r));
  }
  return out;
}

void delete_billing_draft(db::Connection& conn, const std::string& id) {
  conn.execute("DELETE FROM billing_drafts WHERE id = ?1", {id});
}

}  // namespace kalvix::store
