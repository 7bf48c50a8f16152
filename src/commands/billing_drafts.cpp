#include "commands/billing_drafts.h"

#include <fmt/format.h>

#include "records/billing_draft.h"
#include "store/billing_drafts.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;

namespace {

records::DraftLineItem read_draft_line(const app::CommandContext& ctx, const Json& v) {
  if (!v.is_object()) {
    throw ctx.invalid("items", "invalid type: expected struct DraftLineItem");
  }
  for (const char* key : {"description", "quantity", "unitPrice"}) {
    if (!v.contains(key)) throw ctx.invalid("items", fmt::format("missing field `{}`", key));
  }
  const Json& d = v["description"];
  const Json& q = v["quantity"];
  const Json& p = v["unitPrice"];
  if (!d.is_string()) {
    throw ctx.invalid("items", "invalid type: expected a string for field `description`");
  }
  if (!q.is_number()) throw ctx.invalid("items", "invalid type: expected f64 for field `quantity`");
  if (!p.is_number()) {
    throw ctx.invalid("items", "invalid type: expected f64 for field `unitPrice`");
  }
  return {d.get<std::string>(), q.get<double>(), p.get<double>()};
}

Json save_billing_draft(app::CommandContext& ctx) {
  std::optional<std::string> id = ctx.opt_str("id");
  store::DraftFields f;
  f.patient_id = ctx.opt_str("patientId");
  f.source_type = ctx.str("sourceType");
  f.source_id = ctx.opt_str("sourceId");
  const Json& items = ctx.value("items");
  if (!items.is_array()) throw ctx.invalid("items", "invalid type: expected a sequence");
  std::vector<records::DraftLineItem> lines;
  for (const auto& v : items) lines.push_back(read_draft_line(ctx, v));
  f.discount_amount = ctx.f64("discountAmount");
  f.tax_amount = ctx.f64("taxAmount");
  if (f.source_type != "OP" && f.source_type != "IP") {
    throw CommandError(fmt::format("Invalid source_type '{}', expected one of [\"OP\", \"IP\"]",
                                   support::clip_for_message(f.source_type)));
  }
  f.items_json = store::draft_items_json(lines);
  std::string now = support::now_iso();
  auto conn = ctx.pool().acquire();
  std::string draft_id;
  if (id) {
    // An id that names no draft updates nothing and the read-back below fails: a save never
    // invents a draft under an id the page made up.
    draft_id = *id;
    store::update_billing_draft(*conn, draft_id, f, now);
  } else {
    draft_id = support::new_id();
    store::insert_billing_draft(*conn, draft_id, f, now);
  }
  return records::to_json(store::get_billing_draft(*conn, draft_id));
}

Json list_billing_drafts(app::CommandContext& ctx) {
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& d : store::list_billing_drafts(*conn, 100)) out.push_back(records::to_json(d));
  return out;
}

Json delete_billing_draft(app::CommandContext& ctx) {
  std::string id = ctx.str("id");
  auto conn = ctx.pool().acquire();
  store::delete_billing_draft(*conn, id);
  return Json(nullptr);
}

}  // namespace

void register_billing_draft_commands(app::Registry& registry) {
  registry.add_pooled("save_billing_draft", save_billing_draft);
  registry.add_pooled("list_billing_drafts", list_billing_drafts);
  registry.add_pooled("delete_billing_draft", delete_billing_draft);
}

}  // namespace kalvix::commands
