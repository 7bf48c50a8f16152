#include "commands/inventory.h"

#include <fmt/format.h>

#include <functional>

#include "app/command.h"
#include "commands/json_lists.h"
#include "records/inventory.h"
#include "store/audit_context.h"
#include "store/batches.h"
#include "store/grn_products.h"
#include "store/inventory.h"
#include "support/ids.h"

namespace kalvix::commands {

using app::acting_user;
using app::CommandContext;
using app::CommandError;
using app::Json;
using app::like_pattern;
using app::trimmed;
using app::within_limit;
using support::TextKind;

namespace {

template <class T>
Json json_list(const std::vector<T>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(records::to_json(r));
  return out;
}

bool passes_status(const records::InventoryProductRow& r, const std::string& status) {
  if (status == "low") return r.is_low_stock;
  if (status == "out") return r.current_stock < 1;
  if (status == "in_stock") return r.current_stock >= 1;
  if (status == "expiring") return r.expiring_batch_count > 0;
  return true;  // "all", and any status without a rule of its own
}

std::string list_inventory_products(CommandContext& ctx) {
  accept_identity_args(ctx);
  auto pattern = like_pattern(ctx.opt_str("search"));
  std::string status = ctx.opt_str("status").value_or("all");
  auto conn = ctx.pool().acquire();
  return json_array_text([&](const auto& emit) {
    store::for_each_inventory_product(*conn, pattern, [&](const records::InventoryProductRow& row) {
      if (passes_status(row, status)) emit(row);
    });
  });
}

// {product, batches, emptyBatchCount}: the batches holding stock, or with includeEmpty every live
// batch; and how many live batches hold nothing. A best seller gathers hundreds of emptied
// batches over the years, which the screen shows only when asked.
std::string get_inventory_product_detail(CommandContext& ctx) {
  std::string product_id = ctx.str("productId");
  bool include_empty = ctx.opt_bool("includeEmpty").value_or(false);
  accept_identity_args(ctx);
  auto conn = ctx.pool().acquire();
  // One snapshot: the empty count is the product's batches less those read in stock.
  db::Transaction read(*conn, db::Transaction::Mode::Deferred);
  auto product = store::find_inventory_product(*conn, product_id);
  if (!product) throw CommandError("Product not found.");
  thread_local std::size_t last = kListAnswerBytes;
  ListAnswer answer(last);
  support::JsonText& out = answer.out();
  out.begin_object().key("product");
  records::write_json(out, *product);
  out.key("batches").begin_array();
  std::int64_t in_stock = 0;
  store::for_each_inventory_batch(
      *conn, product_id,
      include_empty ? store::BatchesWanted::kAll : store::BatchesWanted::kInStock,
      [&](const records::InventoryBatchRow& b) {
        if (b.current_quantity > 0) ++in_stock;
        records::write_json(out, b);
      });
  out.end_array().field("emptyBatchCount", product->batch_count - in_stock).end_object();
  read.commit();
  return answer.take();
}

Json archive_inventory_product(CommandContext& ctx) {
  std::string product_id = ctx.str("productId");
  auto conn = ctx.pool().acquire();
  // The product and its batches go together, with one instant.
  db::Transaction tx(*conn);
  std::string now = support::now_iso();
  if (!store::archive_product(*conn, product_id, now)) {
    throw CommandError("This product has already been archived or no longer exists.");
  }
  store::archive_product_batches(*conn, product_id, now);
  tx.commit();
  return nullptr;
}

// The audit fields every stock edit of the inventory screen sends; only some are recorded.
void accept_edit_args(const CommandContext& ctx) {
  for (const char* key :
       {"productName", "batchNumber", "userName", "organizationId", "facilityId", "sessionType"}) {
    (void)ctx.opt_str(key);
  }
}

Json update_product_stock_settings(CommandContext& ctx) {
  std::string product_id = ctx.str("productId");
  std::int64_t minimum_stock = ctx.i64("minimumStock");
  auto reorder_quantity = ctx.opt_i64("reorderQuantity");
  (void)ctx.opt_i64("oldMinimumStock");
  (void)ctx.opt_i64("oldReorderQuantity");
  (void)ctx.opt_str("userId");
  (void)ctx.opt_str("reason");
  accept_edit_args(ctx);
  auto conn = ctx.pool().acquire();
  store::update_product_stock_settings(*conn, product_id, minimum_stock, reorder_quantity,
                                       support::now_iso());
  return nullptr;
}

Json list_storage_locations(CommandContext& ctx) {
  accept_identity_args(ctx);
  auto conn = ctx.pool().acquire();
  return json_list(store::list_storage_locations(*conn));
}

// One audited edit of one batch: the actor and reason are put where the batch trigger reads
// them, the batch is updated, and the context row is removed again, all inside one
// transaction on one connection. A failure at any step rolls the context row back with the
// edit, so it can never be left for an unrelated write to pick up.
void edit_batch(CommandContext& ctx, const std::optional<std::string>& actor,
                const std::optional<std::string>& reason,
                const std::function<bool(db::Connection&)>& update) {
  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  store::set_audit_context(*conn, actor, reason);
  if (!update(*conn)) throw CommandError("Batch not found.");
  store::clear_audit_context(*conn);
  tx.commit();
}

Json adjust_batch_stock(CommandContext& ctx) {
  std::string batch_id = ctx.str("batchId");
  (void)ctx.opt_str("productId");
  (void)ctx.i64("oldQuantity");
  std::int64_t new_quantity = ctx.i64("newQuantity");
  auto user_id = acting_user(ctx, "userId");
  std::string reason = within_limit(trimmed(ctx.str("reason")), TextKind::note, "Reason");
  accept_edit_args(ctx);
  if (new_quantity < 0) throw CommandError("Quantity cannot be negative.");
  if (new_quantity > store::kMaxBatchUnits) {
    throw CommandError(
        fmt::format("Quantity cannot be more than {} units.", store::kMaxBatchUnits));
  }
  edit_batch(ctx, user_id, reason, [&](db::Connection& c) {
    // Checked inside the edit's transaction, so a void that commits first is seen.
    if (new_quantity > 0 && store::batch_receipt_voided(c, batch_id)) {
      throw CommandError("This batch's GRN has been voided and its stock cannot be restored.");
    }
    return store::set_batch_stock(c, batch_id, new_quantity);
  });
  return nullptr;
}

Json expire_batch_stock(CommandContext& ctx) {
  std::string batch_id = ctx.str("batchId");
  (void)ctx.opt_str("productId");
  auto user_id = acting_user(ctx, "userId");
  auto reason = within_limit(ctx.opt_str("reason"), TextKind::note, "Reason");
  accept_edit_args(ctx);
  edit_batch(ctx, user_id, reason,
             [&](db::Connection& c) { return store::set_batch_stock(c, batch_id, 0); });
  return nullptr;
}

Json update_batch_sale_price(CommandContext& ctx) {
  std::string batch_id = ctx.str("purchaseItemId");
  (void)ctx.opt_str("batchId");
  // A rate, kept to the millionth; an amount money cannot reckon is refused with its sentence.
  const auto sale_price = ctx.opt_money("salePrice");
  (void)ctx.opt_f64("oldSalePrice");
  auto user_id = acting_user(ctx, "userId");
  auto reason = within_limit(ctx.opt_str("reason"), TextKind::note, "Reason");
  accept_edit_args(ctx);
  if (sale_price && *sale_price < support::Money())
    throw CommandError("Sale price cannot be negative.");
  std::optional<double> price;
  if (sale_price) price = sale_price->rupees();
  edit_batch(ctx, user_id, reason,
             [&](db::Connection& c) { return store::set_batch_sale_price(c, batch_id, price); });
  return nullptr;
}

Json update_batch_storage_location(CommandContext& ctx) {
  std::string batch_id = ctx.str("batchId");
  auto location_id = ctx.opt_str("storageLocationId");
  for (const char* key :
       {"oldStorageLocationId", "oldStorageLocationLabel", "newStorageLocationLabel"}) {
    (void)ctx.opt_str(key);
  }
  auto user_id = acting_user(ctx, "userId");
  auto reason = within_limit(ctx.opt_str("reason"), TextKind::note, "Reason");
  accept_edit_args(ctx);
  edit_batch(ctx, user_id, reason, [&](db::Connection& c) {
    return store::set_batch_storage_location(c, batch_id, location_id);
  });
  return nullptr;
}

}  // namespace

void register_inventory_commands(app::Registry& registry) {
  registry.add_pooled_text("list_inventory_products", list_inventory_products);
  registry.add_pooled_text("get_inventory_product_detail", get_inventory_product_detail);
  registry.add_pooled("archive_inventory_product", archive_inventory_product);
  registry.add_pooled("update_product_stock_settings", update_product_stock_settings);
  registry.add_pooled("list_storage_locations", list_storage_locations);
  registry.add_pooled("adjust_batch_stock", adjust_batch_stock);
  registry.add_pooled("expire_batch_stock", expire_batch_stock);
  registry.add_pooled("update_batch_sale_price", update_batch_sale_price);
  registry.add_pooled("update_batch_storage_location", update_batch_storage_location);
}

}  // namespace kalvix::commands
