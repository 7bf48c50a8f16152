// Billing drafts (`billing_drafts`): reception bills in progress, their lines kept as one JSON
// text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/billing_draft.h"
#include "support/money.h"

namespace kalvix::store {

// The `items_json` text: [{"description":…,"quantity":…,"unitPrice":…},…] without white space,
// numbers always with a fraction part (1 is written 1.0).
std::string draft_items_json(const std::vector<records::DraftLineItem>& items);
// The lines of an `items_json` text; an empty list when it is not such an array.
std::vector<records::DraftLineItem> parse_draft_items(const std::string& text);

struct DraftFields {
  std::optional<std::string> patient_id;
  std::string source_type;
  std::optional<std::string> source_id;
  std::string items_json;
  support::Money discount_amount;
  support::Money tax_amount;
};

void insert_billing_draft(db::Connection& conn, const std::string& id, const DraftFields& fields,
                          const std::string& now);
// Changes nothing when no draft has that id.
void update_billing_draft(db::Connection& conn, const std::string& id, const DraftFields& fields,
                          const std::string& now);
// Fails with db::kNoRowsText when no draft has that id.
records::BillingDraft get_billing_draft(db::Connection& conn, const std::string& id);
std::vector<records::BillingDraft> list_billing_drafts(db::Connection& conn, int limit);
void delete_billing_draft(db::Connection& conn, const std::string& id);

}  // namespace kalvix::store
