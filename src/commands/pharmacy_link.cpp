/*
 * Records a link between a pharmacy sale reference and an OP or IP source, and lists the links of
 * one source. Both commands turn store records into JSON with the same converter, so a link looks
 * alike when created and when listed.
 */
#include "commands/pharmacy_link.h"

#include <fmt/format.h>

#include "app/command.h"
#include "store/dispense_links.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;

namespace {

Json link_pharmacy_dispense(CommandContext& ctx) {
  records::PharmacyDispenseLink link;
  link.patient_id = ctx.str("patientId");
  link.source_type = ctx.str("sourceType");
  link.source_id = app::within_limit(ctx.str("sourceId"), support::TextKind::name, "Source id");
  const std::string reference = app::within_limit(
      ctx.str("pharmacySaleReference"), support::TextKind::name, "Pharmacy sale reference");
  link.invoice_id = ctx.opt_str("invoiceId");
  link.notes = app::within_limit(ctx.opt_str("notes"), support::TextKind::note, "Note");

  // The match is exact, so "op" is refused. Checking here, before a connection is acquired, means
  // a bad request takes nothing from the pool.
  if (link.source_type != "OP" && link.source_type != "IP") {
    throw CommandError(fmt::format("Invalid source_type '{}', expected one of {}",
                                   support::clip_for_message(link.source_type), R"(["OP", "IP"])"));
  }
  // The length limit was applied to the text as sent; trimming comes after it and before the empty
  // check, so a reference of nothing but spaces is refused.
  link.pharmacy_sale_reference = app::trimmed(reference);
  if (link.pharmacy_sale_reference.empty()) {
    throw CommandError("pharmacy_sale_reference is required");
  }
  link.id = support::new_id();
  auto conn = ctx.pool().acquire();
  return records::to_json(store::insert_dispense_link(*conn, link));
}

Json list_pharmacy_dispense_links(CommandContext& ctx) {
  const std::string source_type = ctx.str("sourceType");
  const std::string source_id = ctx.str("sourceId");
  auto conn = ctx.pool().acquire();
  // Starts as an array so that a source with no links gives [] and not null.
  Json out = Json::array();
  for (const auto& link : store::list_dispense_links(*conn, source_type, source_id)) {
    out.push_back(records::to_json(link));
  }
  return out;
}

}  // namespace

void register_pharmacy_link_commands(app::Registry& registry) {
  registry.add_pooled("link_pharmacy_dispense", link_pharmacy_dispense);
  registry.add_pooled("list_pharmacy_dispense_links", list_pharmacy_dispense_links);
}

}  // namespace kalvix::commands
