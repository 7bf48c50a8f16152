#include "commands/billing_drafts.h"

#include <fmt/format.h>

#include "app/command.h"
#include "records/billing_draft.h"
#include "store/billing_drafts.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;

namespace {

// A draft's line: description, quantity and unitPrice, every one present before any type is
// looked at; its refusals keep the words the draft has always had (the field named, the value
// not shown).
constexpr const char* kLineFields[] = {"description", "quantity", "unitPrice"};
constexpr app::ListForm kLines = {.words = app::TypeWords::field_named_value_unshown};

records::DraftLineItem read_draft_line(const app::ObjectArg& o) {
  o.require(kLineFields);
  records::DraftLineItem line;
  line.description = o.str("description");
  line.quantity = o.f64("quantity");
  line.unit_price = o.f64("unitPrice");
  return line;
}

Json save_billing_draft(app::CommandContext& ctx) {
  std::optional<std::string> id = ctx.opt_str("id");
  store::DraftFields f;
  f.patient_id = ctx.opt_str("patientId");
  f.source_type = ctx.str("sourceType");
  f.source_id = app::within_limit(ctx.opt_str("sourceId"), support::TextKind::name, "Source id");
  std::vector<records::DraftLineItem> lines;
  for (const app::ObjectArg& o : ctx.objects("items", "DraftLineItem", kLines)) {
    lines.push_back(read_draft_line(o));
    // Held as the bill it becomes holds its lines.
    app::within_limit(lines.back().description, support::TextKind::name,
                      fmt::format("Line {} description", lines.size()));
  }
  f.discount_amount = ctx.money("discountAmount");
  f.tax_amount = ctx.money("taxAmount");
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
