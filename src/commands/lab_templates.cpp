/*
 * Keeps the catalogue of lab tests: it lists and reads templates, creates, reprices, reorders and
 * deletes them, and sets the reference range of one parameter. Handlers read their arguments
 * before they take a connection, and a check that depends on stored rows runs in the same
 * transaction as the write it guards. Refusals are thrown as CommandError, which leaves an open
 * transaction uncommitted. Creating, repricing and reordering answer with the template read back
 * after the write.
 */
#include "commands/lab_templates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/command.h"
#include "commands/diagnostic_orders.h"
#include "store/lab_templates.h"
#include "support/ids.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;
using app::trimmed;
using app::within_limit;
using support::TextKind;

namespace {

constexpr const char* kTemplateNotFound = "Lab test template not found";

// Reads over the caller's connection, so a handler can call it after its commit without drawing a
// second one from the pool while it still holds the first.
Json template_detail(db::Connection& conn, const std::string& id) {
  auto detail = store::find_lab_template_detail(conn, id);
  if (!detail) throw CommandError(kTemplateNotFound);
  return records::to_json(*detail);
}

// A price the catalogue accepts: finite and not below zero, and an amount money reckons, for an
// order bills it; negative zero is zero.
double checked_price(double price) {
  // The finite test is needed beside the sign test: NaN < 0 is false, so a NaN would pass the
  // second alone.
  if (!std::isfinite(price) || price < 0) throw CommandError("Default price must be 0 or more");
  if (!support::money_in_range(price)) throw CommandError(support::money_range_text());
  // -0.0 < 0 is false too, so a negative zero gets this far; adding 0.0 turns it into 0.0 and
  // leaves other prices as they are.
  return price + 0.0;
}

Json list_lab_templates(app::CommandContext& ctx) {
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& t : store::list_lab_templates(*conn)) out.push_back(records::to_json(t));
  return out;
}

Json get_lab_template(app::CommandContext& ctx) {
  std::string id = ctx.str("templateId");
  auto conn = ctx.pool().acquire();
  return template_detail(*conn, id);
}

Json create_lab_template(app::CommandContext& ctx) {
  // Trimmed before it is measured, so blanks around the name do not count towards the limit.
  std::string name = within_limit(trimmed(ctx.str("name")), TextKind::name, "Test name");
  std::optional<std::string> category =
      within_limit(ctx.opt_str("category"), TextKind::name, "Category");
  double price = ctx.f64("defaultPrice");
  std::vector<store::NewLabTemplateField> fields;
  for (const app::ObjectArg& f :
       ctx.objects("fields", "LabTemplateFieldInput", kObjectsCheckedFirst)) {
    fields.push_back({within_limit(trimmed(f.str("fieldName")), TextKind::name, "Parameter name"),
                      within_limit(f.opt_str("unit"), TextKind::name, "Unit"),
                      within_limit(f.opt_str("referenceRange"), TextKind::note, "Reference range"),
                      f.str("fieldType")});
  }

  name = trimmed(name);
  // A name of blanks alone has been trimmed to nothing and is refused here.
  if (name.empty()) throw CommandError("Test name is required");
  if (fields.empty()) throw CommandError("Add at least one parameter");
  // Checked after the name and the parameter count, so when several are wrong those messages come
  // first.
  price = checked_price(price);
  for (auto& f : fields) {
    f.field_name = trimmed(f.field_name);
    if (f.field_name.empty()) throw CommandError("Every parameter needs a name");
    // The type is compared exactly as sent, with no trimming or change of case: "Numeric" is
    // refused. It has had no length limit, so the message clips it.
    if (f.field_type != "numeric" && f.field_type != "text") {
      throw CommandError(
          fmt::format("Invalid field_type '{}'", support::clip_for_message(f.field_type)));
    }
  }

  std::string id = support::new_id();
  auto conn = ctx.pool().acquire();
  {
    // The duplicate check and the insert share the write lock, so two creations of one name
    // cannot both pass.
    db::Transaction tx(*conn);
    if (store::lab_template_name_taken(*conn, name)) {
      throw CommandError("A lab test with this name already exists.");
    }
    store::insert_lab_template(*conn, id, name, category, price, fields);
    tx.commit();
  }
  return template_detail(*conn, id);
}

Json update_lab_template_price(app::CommandContext& ctx) {
  std::string id = ctx.str("templateId");
  double price = checked_price(ctx.f64("defaultPrice"));
  auto conn = ctx.pool().acquire();
  // The store's result tells whether the id was found: zero means no template was changed, so no
  // lookup is needed beforehand.
  if (store::update_lab_template_price(*conn, id, price, support::now_iso()) == 0) {
    throw CommandError(kTemplateNotFound);
  }
  return template_detail(*conn, id);
}

Json update_template_field_reference(app::CommandContext& ctx) {
  std::string field_id = ctx.str("fieldId");
  std::optional<std::string> range =
      within_limit(ctx.opt_str("referenceRange"), TextKind::note, "Reference range");
  auto conn = ctx.pool().acquire();
  // An id that names no parameter changes nothing and is not an error.
  store::update_template_field_reference(*conn, field_id, range);
  return nullptr;
}

Json reorder_lab_template_fields(app::CommandContext& ctx) {
  std::string id = ctx.str("templateId");
  std::vector<std::string> field_ids = ctx.str_list("fieldIds");
  // Refused before the comparison below, where an empty list would match a template id that yields
  // no parameters.
  if (field_ids.empty()) throw CommandError("A lab test must have at least one parameter");
  auto conn = ctx.pool().acquire();
  {
    // Compared and renumbered under one write lock, so the list checked is the list renumbered.
    db::Transaction tx(*conn);
    std::vector<std::string> current = store::lab_template_field_ids(*conn, id);
    // Sorted copies are compared, so order is ignored but repeats and gaps are not: for stored a,
    // b, c the list c, a, b passes, while a, a, b or a, b is refused. The list as sent stays
    // unsorted, for its order is the one to store.
    std::vector<std::string> sent = field_ids;
    std::sort(current.begin(), current.end());
    std::sort(sent.begin(), sent.end());
    if (current != sent) throw CommandError("The parameter list does not match this lab test");
    // Positions count from zero: c, a, b gives c 0, a 1 and b 2. As the lists matched, no
    // parameter keeps an old position.
    for (std::size_t i = 0; i < field_ids.size(); ++i) {
      store::set_lab_template_field_order(*conn, id, field_ids[i], static_cast<std::int64_t>(i));
    }
    tx.commit();
  }
  return template_detail(*conn, id);
}

Json delete_lab_template(app::CommandContext& ctx) {
  std::string id = ctx.str("templateId");
  auto conn = ctx.pool().acquire();
  // The lookup, the use check and the deletion share one write lock, so no order can start using
  // the template between the check and its removal.
  db::Transaction tx(*conn);
  auto tmpl = store::find_lab_template(*conn, id);
  if (!tmpl) throw CommandError(kTemplateNotFound);
  // Tested before use, so a built-in test that has also been used is refused as built-in.
  if (tmpl->is_builtin) throw CommandError("Built-in lab tests cannot be deleted.");
  if (store::lab_template_used(*conn, id)) {
    throw CommandError(fmt::format(
        "\"{}\" has already been used in lab reports and cannot be deleted.", tmpl->name));
  }
  store::delete_lab_template(*conn, id);
  tx.commit();
  return nullptr;
}

}  // namespace

void register_lab_template_commands(app::Registry& registry) {
  registry.add_pooled("list_lab_templates", list_lab_templates);
  registry.add_pooled("get_lab_template", get_lab_template);
  registry.add_pooled("create_lab_template", create_lab_template);
  registry.add_pooled("update_lab_template_price", update_lab_template_price);
  registry.add_pooled("update_template_field_reference", update_template_field_reference);
  registry.add_pooled("reorder_lab_template_fields", reorder_lab_template_fields);
  registry.add_pooled("delete_lab_template", delete_lab_template);
}

}  // namespace kalvix::commands
