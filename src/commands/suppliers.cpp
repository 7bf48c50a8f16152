#include "commands/suppliers.h"

#include "app/command.h"
#include "records/supplier.h"
#include "store/change_stamps.h"
#include "store/suppliers.h"
#include "support/ids.h"
#include "support/phone_numbers.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::like_pattern;
using app::trimmed;
using app::trimmed_or_null;
using app::within_limit;
using support::TextKind;

namespace {

constexpr int kRecentGrns = 8;

template <class T>
Json json_list(const std::vector<T>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(records::to_json(r));
  return out;
}

Json list_suppliers(CommandContext& ctx) {
  accept_identity_args(ctx);
  auto conn = ctx.pool().acquire();
  return json_list(store::list_suppliers(*conn));
}

Json list_suppliers_directory(CommandContext& ctx) {
  accept_identity_args(ctx);
  auto pattern = like_pattern(ctx.opt_str("search"));
  auto conn = ctx.pool().acquire();
  return json_list(store::list_supplier_directory(*conn, pattern));
}

Json list_supplier_recent_grns(CommandContext& ctx) {
  std::string supplier_id = ctx.str("supplierId");
  accept_identity_args(ctx);
  auto conn = ctx.pool().acquire();
  return json_list(store::list_supplier_recent_grns(*conn, supplier_id, kRecentGrns));
}

Json save_supplier(CommandContext& ctx) {
  auto id = ctx.opt_str("id");
  // The change stamp the edit form loaded the supplier with; none saves as it always has.
  const auto loaded_stamp = ctx.opt_str("updatedAt");
  std::string name = within_limit(trimmed(ctx.str("name")), TextKind::name, "Supplier name");
  auto phone = within_limit(trimmed_or_null(ctx.opt_str("phone")), TextKind::name, "Phone number");
  auto address = within_limit(trimmed_or_null(ctx.opt_str("address")), TextKind::note, "Address");
  accept_identity_args(ctx);
  (void)ctx.opt_str("userId");
  if (name.empty()) throw CommandError("Supplier name is required.");
  if (phone) {
    // A phone is kept as its digits, as a patient's is; one a spreadsheet turned into a number
    // has lost them and is refused.
    if (auto problem = support::typed_phone_problem(*phone)) throw CommandError(*problem);
    std::string digits = support::national_phone_digits(*phone);
    phone = digits.empty() ? std::nullopt : std::optional<std::string>(std::move(digits));
  }
  auto conn = ctx.pool().acquire();
  const std::string saved_id = id ? *id : support::new_id();
  // The answer is read in the write's transaction: the supplier as this save left it.
  db::Transaction tx(*conn);
  if (!id) {
    store::insert_supplier(*conn, saved_id, name, phone, address);
  } else {
    store::refuse_if_changed_since(store::update_supplier(*conn, saved_id, name, phone, address,
                                                          support::now_iso(), loaded_stamp),
                                   store::Stamped::kSuppliers, loaded_stamp);
  }
  // The answer carries the supplier's current purchase figures; an id that names no supplier
  // changed nothing and is not found here.
  auto row = store::find_supplier_directory_row(*conn, saved_id);
  if (!row) throw CommandError("Saved supplier could not be reloaded.");
  tx.commit();
  return records::to_json(*row);
}

Json delete_supplier(CommandContext& ctx) {
  std::string id = ctx.str("id");
  (void)ctx.opt_str("userId");
  auto conn = ctx.pool().acquire();
  // The count and the delete share the write lock, so a GRN saved for this supplier meanwhile
  // is counted rather than met as a foreign-key failure.
  db::Transaction tx(*conn);
  if (store::count_supplier_purchases(*conn, id) > 0) {
    throw CommandError("This supplier already has purchases and cannot be deleted.");
  }
  store::delete_supplier(*conn, id);
  tx.commit();
  return nullptr;
}

}  // namespace

void register_supplier_commands(app::Registry& registry) {
  registry.add_pooled("list_suppliers", list_suppliers);
  registry.add_pooled("list_suppliers_directory", list_suppliers_directory);
  registry.add_pooled("list_supplier_recent_grns", list_supplier_recent_grns);
  registry.add_pooled("save_supplier", save_supplier);
  registry.add_pooled("delete_supplier", delete_supplier);
}

}  // namespace kalvix::commands
