#include "commands/pos_draft.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <tuple>

#include "app/command.h"
#include "records/pos_draft.h"
#include "store/batches.h"
#include "store/pos_draft.h"
#include "support/money.h"
#include "support/text_limits.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using records::PosDraftItem;

namespace {

// A cart line in any field order; unknown fields are ignored, all nine are required (the batch's
// MRP may come as a tenth) and the quantities must be whole numbers. The same reader reads a
// parked draft back.
PosDraftItem read_item(const app::ObjectArg& o) {
  PosDraftItem i;
  i.batch_id = o.str("batchId");
  i.product_id = o.str("productId");
  i.product_name = o.str("productName");
  i.batch_number = o.str("batchNumber");
  i.expiry = o.str("expiry");
  i.quantity = o.i64("quantity");
  i.unit_price = o.f64("unitPrice");
  i.gst_percent = o.f64("gstPercent");
  i.stock_qty = o.i64("stockQty");
  i.mrp = o.opt_f64("mrp");
  return i;
}

// A parked cart line is held to the rule of every stored text: its ids as names, and the
// product's name, batch number and expiry it copies from the batch it sells to a name's length and
// characters. One of those three may be longer only when it is that batch's own text on file: a
// product named before names were held to 200 characters is still on the shelf and sold, and its
// cart is parked like any other.
void check_cart_line(db::Connection& conn, const PosDraftItem& i, std::size_t line) {
  using support::TextKind;
  app::within_limit(i.batch_id, TextKind::name, fmt::format("Line {} batch id", line));
  app::within_limit(i.product_id, TextKind::name, fmt::format("Line {} product id", line));
  std::optional<std::optional<store::BatchLineTexts>> on_file;  // read once, when needed
  for (const auto& [text, what, stored] :
       {std::tuple{&i.product_name, "product name", &store::BatchLineTexts::product_name},
        std::tuple{&i.batch_number, "batch number", &store::BatchLineTexts::batch_number},
        std::tuple{&i.expiry, "expiry", &store::BatchLineTexts::expiry}}) {
    const std::string subject = fmt::format("Line {} {}", line, what);
    if (auto problem = support::text_length_problem(subject, *text, TextKind::name)) {
      if (!on_file) on_file = store::find_batch_line_texts(conn, i.batch_id);
      if (!*on_file || (**on_file).*stored != *text) throw CommandError(*problem);
    }
    if (auto problem = support::text_character_problem(subject, *text, TextKind::name)) {
      throw CommandError(*problem);
    }
  }
}

Json save_pos_session_draft(CommandContext& ctx) {
  using support::TextKind;
  store::PosDraftRow row;
  row.session_id = app::within_limit(ctx.str("sessionId"), TextKind::name, "Session id");
  row.patient_id = app::within_limit(ctx.opt_str("patientId"), TextKind::name, "Patient id");
  row.doctor_id = app::within_limit(ctx.opt_str("doctorId"), TextKind::name, "Doctor id");
  // A blank name is kept as the empty text, as the screen restores it.
  row.doctor_name = app::within_limit(app::trimmed(ctx.str("doctorName")), support::TextKind::name,
                                      "Doctor name");
  auto conn = ctx.pool().acquire();
  Json stored = Json::array();
  for (const app::ObjectArg& item : ctx.objects("items", "PosDraftItem")) {
    const PosDraftItem line = read_item(item);
    check_cart_line(*conn, line, stored.size() + 1);
    stored.push_back(records::to_json(line));
  }
  row.payment_mode_id = app::within_limit(ctx.str("paymentModeId"), TextKind::name, "Payment mode");
  // The bill panel's two typed fields, as they stand (the amount as typed).
  row.payment_amount =
      app::within_limit(ctx.str("paymentAmount"), support::TextKind::name, "Payment amount");
  row.payment_reference =
      app::within_limit(ctx.str("paymentReference"), support::TextKind::name, "Reference number");
  if (stored.empty()) throw CommandError("Add at least one item before saving a draft.");
  row.items_json = stored.dump();
  row.updated_at = support::now_iso();
  store::save_pos_draft(*conn, row);
  return nullptr;
}

Json get_pos_session_draft(CommandContext& ctx) {
  const std::string session_id = ctx.str("sessionId");
  auto conn = ctx.pool().acquire();
  const auto row = store::find_pos_draft(*conn, session_id);
  if (!row) return nullptr;
  records::PosSessionDraft d;
  d.patient_id = row->patient_id;
  d.doctor_id = row->doctor_id;
  d.doctor_name = row->doctor_name.value_or("");
  // The lines come back as parked, not held to the rule again: a cart an older build parked,
  // with a longer text than the rule now takes, still restores.
  try {
    const Json items = Json::parse(row->items_json);
    if (!items.is_array()) {
      throw CommandError(
          fmt::format("invalid type: {}, expected a sequence", app::describe_json_value(items)));
    }
    for (const Json& item : items) {
      d.items.push_back(read_item(app::ObjectArg::stored(item, "PosDraftItem")));
    }
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
  // A parked line comes back priced by the rule a sale is held to, with its batch's MRP as it
  // stands now: never above the MRP, whenever the draft was saved.
  for (auto& item : d.items) {
    if (auto batch = store::find_batch(*conn, item.batch_id)) {
      item.mrp = batch->mrp;
      item.unit_price =
          support::mrp_capped_unit_price(item.unit_price, batch->mrp, item.gst_percent);
    }
  }
  d.payment_mode_id = row->payment_mode_id;
  d.payment_amount = row->payment_amount;
  d.payment_reference = row->payment_reference;
  d.updated_at = row->updated_at;
  return records::to_json(d);
}

Json clear_pos_session_draft(CommandContext& ctx) {
  auto conn = ctx.pool().acquire();
  store::clear_pos_draft(*conn);
  return nullptr;
}

}  // namespace

void register_pos_draft_commands(app::Registry& registry) {
  registry.add_pooled("save_pos_session_draft", save_pos_session_draft);
  registry.add_pooled("get_pos_session_draft", get_pos_session_draft);
  registry.add_pooled("clear_pos_session_draft", clear_pos_session_draft);
}

}  // namespace kalvix::commands
