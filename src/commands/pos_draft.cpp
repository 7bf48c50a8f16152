#include "commands/pos_draft.h"

#include <fmt/format.h>

#include <stdexcept>

#include "app/command.h"
#include "records/pos_draft.h"
#include "store/batches.h"
#include "store/pos_draft.h"
#include "support/money.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using records::PosDraftItem;

namespace {

// A cart line in any field order; unknown fields are ignored, all nine are required (the batch's
// MRP may come as a tenth) and the quantities must be whole numbers. Throws std::invalid_argument
// with the reader's reason.
PosDraftItem read_item(const Json& v) {
  auto fail = [](const std::string& reason) -> void { throw std::invalid_argument(reason); };
  if (!v.is_object()) {
    fail(
        fmt::format("invalid type: {}, expected struct PosDraftItem", app::describe_json_value(v)));
  }
  auto field = [&](const char* key) -> const Json& {
    auto it = v.find(key);
    if (it == v.end()) fail(fmt::format("missing field `{}`", key));
    return *it;
  };
  auto text = [&](const char* key) {
    const Json& f = field(key);
    if (!f.is_string()) {
      fail(fmt::format("invalid type: {}, expected a string", app::describe_json_value(f)));
    }
    return f.get<std::string>();
  };
  auto whole = [&](const char* key) -> std::int64_t {
    const Json& f = field(key);
    if (f.is_number_integer()) return f.get<std::int64_t>();
    if (f.is_number_unsigned() && f.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      return f.get<std::int64_t>();
    }
    fail(fmt::format("invalid type: {}, expected i64", app::describe_json_value(f)));
    return 0;
  };
  auto number = [&](const char* key) {
    const Json& f = field(key);
    if (!f.is_number()) {
      fail(fmt::format("invalid type: {}, expected f64", app::describe_json_value(f)));
    }
    return f.get<double>();
  };
  PosDraftItem i;
  i.batch_id = text("batchId");
  i.product_id = text("productId");
  i.product_name = text("productName");
  i.batch_number = text("batchNumber");
  i.expiry = text("expiry");
  i.quantity = whole("quantity");
  i.unit_price = number("unitPrice");
  i.gst_percent = number("gstPercent");
  i.stock_qty = whole("stockQty");
  if (auto it = v.find("mrp"); it != v.end() && !it->is_null()) i.mrp = number("mrp");
  return i;
}

Json save_pos_session_draft(CommandContext& ctx) {
  store::PosDraftRow row;
  row.session_id = ctx.str("sessionId");
  row.patient_id = ctx.opt_str("patientId");
  row.doctor_id = ctx.opt_str("doctorId");
  // A blank name is kept as the empty text, as the screen restores it.
  row.doctor_name = support::trim_unicode_white_space(ctx.str("doctorName"));
  const Json& items = ctx.value("items");
  if (!items.is_array()) {
    throw ctx.invalid("items", fmt::format("invalid type: {}, expected a sequence",
                                           app::describe_json_value(items)));
  }
  Json stored = Json::array();
  for (const Json& item : items) {
    try {
      stored.push_back(records::to_json(read_item(item)));
    } catch (const std::invalid_argument& e) {
      throw ctx.invalid("items", e.what());
    }
  }
  row.payment_mode_id = ctx.str("paymentModeId");
  row.payment_amount = ctx.str("paymentAmount");
  row.payment_reference = ctx.str("paymentReference");
  if (stored.empty()) throw CommandError("Add at least one item before saving a draft.");
  row.items_json = stored.dump();
  row.updated_at = support::now_iso();
  auto conn = ctx.pool().acquire();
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
  try {
    const Json items = Json::parse(row->items_json);
    if (!items.is_array()) {
      throw std::invalid_argument(
          fmt::format("invalid type: {}, expected a sequence", app::describe_json_value(items)));
    }
    for (const Json& item : items) d.items.push_back(read_item(item));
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
