#include "commands/billing.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "app/command.h"
#include "commands/json_lists.h"
#include "commands/money_step.h"
#include "records/invoice.h"
#include "store/document_numbers.h"
#include "store/invoice_writes.h"
#include "store/invoices.h"
#include "store/op_visits.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;
using support::Money;

namespace {

std::string quoted_list(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t n = 0; n < values.size(); ++n) {
    if (n) out += ", ";
    out += "\"" + values[n] + "\"";
  }
  return out + "]";
}

// An invoice line: an object with description, quantity and unitPrice (other keys ignored) or
// an array of exactly those three values. Its refusals keep the words the bill form has always
// had: every field present first, then each type, naming the field.
constexpr const char* kLineFields[] = {"description", "quantity", "unitPrice"};
constexpr app::TupleForm kLineTuple = {kLineFields};
constexpr app::ListForm kLines = {.words = app::TypeWords::field_named, .tuple = &kLineTuple};

std::vector<store::NewInvoiceLine> read_lines(const app::CommandContext& ctx) {
  std::vector<store::NewInvoiceLine> lines;
  for (const app::ObjectArg& o : ctx.objects("items", "InvoiceItemInput", kLines)) {
    o.require(kLineFields);
    store::NewInvoiceLine line;
    line.description = o.str("description");
    line.quantity = o.f64("quantity");
    line.unit_price = o.f64("unitPrice");
    lines.push_back(std::move(line));
  }
  return lines;
}

// A price is what something costs: a negative one would take money off the bill unseen, which
// is what the discount is for. (A quantity is taken as sent.)
void check_lines(const std::vector<store::NewInvoiceLine>& lines) {
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto& line = lines[n];
    const std::string what = fmt::format("Line {} description", n + 1);
    app::within_limit(line.description, support::TextKind::name, what);
    if (line.unit_price < 0) {
      throw CommandError(fmt::format("Line {}: the unit price cannot be negative.", n + 1));
    }
  }
}

Json create_invoice(app::CommandContext& ctx) {
  std::optional<std::string> patient_id = ctx.opt_str("patientId");
  std::string source_type = ctx.str("sourceType");
  // The visit or admission billed: no key checks it, so it is held as every stored text is.
  std::optional<std::string> source_id =
      app::within_limit(ctx.opt_str("sourceId"), support::TextKind::name, "Source id");
  std::vector<store::NewInvoiceLine> lines = read_lines(ctx);
  const Money discount = ctx.opt_money("discountAmount").value_or(Money());
  const Money tax = ctx.opt_money("taxAmount").value_or(Money());

  const auto& types = records::invoice_source_types();
  if (std::find(types.begin(), types.end(), source_type) == types.end()) {
    throw CommandError(fmt::format("Invalid source_type '{}', expected one of {}",
                                   support::clip_for_message(source_type), quoted_list(types)));
  }
  if (lines.empty()) throw CommandError("An invoice needs at least one line item");
  check_lines(lines);
  // A discount above the lines gives a net of 0; a negative one would add to the bill.
  if (discount < Money()) throw CommandError("Discount cannot be negative.");
  if (tax < Money()) throw CommandError("Tax amount cannot be negative.");

  auto conn = ctx.pool().acquire();
  std::string id;
  {
    db::Transaction tx(*conn);
    // Checked under the write lock, so a visit cancelled a moment ago is not billed.
    if (source_type == "OP" && source_id) {
      auto status = store::op_visit_status(*conn, *source_id);
      if (status && *status == "open") {
        throw CommandError("This OP visit is still open. Close the visit before billing it.");
      }
      if (status && *status == "cancelled") throw CommandError(store::kCancelledVisitText);
    }
    store::NewInvoice invoice;
    invoice.patient_id = patient_id;
    invoice.source_type = source_type;
    invoice.source_id = source_id;
    invoice.lines = std::move(lines);
    invoice.discount_amount = discount;
    invoice.tax_amount = tax;
    // The number is drawn on the transaction's connection: a bill that fails gives it back.
    invoice.invoice_number = store::next_document_number(*conn, "RPN");
    id = money_step([&] { return store::insert_invoice(*conn, invoice); });
    tx.commit();
  }
  return records::to_json(store::get_invoice_detail(*conn, id));
}

std::string list_invoices(app::CommandContext& ctx) {
  store::InvoiceListFilter filter;
  filter.patient_id = ctx.opt_str("patientId");
  filter.payment_status = ctx.opt_str("paymentStatus");
  if (ctx.opt_value("sourceTypes")) filter.source_types = ctx.str_list("sourceTypes");
  auto conn = ctx.pool().acquire();
  return json_array_text([&](const auto& emit) { store::for_each_invoice(*conn, filter, emit); });
}

// The payments of many invoices in one call: the diagnostics screens' breakdown by payment mode
// reads every paid bill of their list at once instead of one detail per bill.
std::string list_invoice_payments(app::CommandContext& ctx) {
  // Without ids, the payments of the bills that list_invoices lists for the same arguments and
  // that have something paid: a screen asks for its list and its tiles at once.
  if (!ctx.has("invoiceIds") && ctx.has("sourceTypes")) {
    store::InvoiceListFilter filter;
    filter.patient_id = ctx.opt_str("patientId");
    filter.payment_status = ctx.opt_str("paymentStatus");
    filter.source_types = ctx.str_list("sourceTypes");
    auto conn = ctx.pool().acquire();
    return json_array_text(
        [&](const auto& emit) { store::for_each_payment_of_listed_invoices(*conn, filter, emit); });
  }
  const Json& ids = ctx.present("invoiceIds");
  bool texts = ids.is_array();
  for (std::size_t i = 0; texts && i < ids.size(); ++i) texts = ids[i].is_string();
  if (!texts) ctx.str_list("invoiceIds");  // refuses with the reader's own text
  // Each bill once, in the place of its first mention; the list goes to the query as one text.
  // A sorted copy of the ids finds a repeat without a hash set's allocation per id.
  std::vector<std::string_view> sorted;
  sorted.reserve(ids.size());
  for (const auto& id : ids) sorted.emplace_back(id.get_ref<const std::string&>());
  std::sort(sorted.begin(), sorted.end());
  const bool repeated = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  support::JsonText list(ids.size() * 40 + 2);
  list.begin_array();
  if (repeated) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(ids.size());
    for (const auto& id : ids) {
      const auto& text = id.get_ref<const std::string&>();
      if (seen.insert(text).second) list.string(text);
    }
  } else {
    for (const auto& id : ids) list.string(id.get_ref<const std::string&>());
  }
  list.end_array();
  const std::string text = list.take();
  auto conn = ctx.pool().acquire();
  return json_array_text(
      [&](const auto& emit) { store::for_each_payment_of_invoices(*conn, text, emit); });
}

Json get_invoice_detail(app::CommandContext& ctx) {
  std::string id = ctx.str("invoiceId");
  auto conn = ctx.pool().acquire();
  return records::to_json(store::get_invoice_detail(*conn, id));
}

std::string list_billing_item_suggestions(app::CommandContext& ctx) {
  std::string query = app::trimmed_ascii(ctx.str("query"));
  if (query.size() < 2) return "[]";
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  records::write_json_array(out, store::billing_item_suggestions(*conn, "%" + query + "%", 8));
  return out.take();
}

// A payment's arguments, read as both payment commands have always read them.
store::InvoicePaymentInput read_payment(const app::CommandContext& ctx) {
  store::InvoicePaymentInput in;
  in.invoice_id = ctx.str("invoiceId");
  in.amount = ctx.money("amount");
  in.payment_mode =
      app::within_limit(ctx.str("paymentMode"), support::TextKind::name, "Payment mode");
  in.reference_number = app::within_limit(ctx.opt_str("referenceNumber"), support::TextKind::name,
                                          "Reference number");
  return in;
}

Json settle_invoice_payment(app::CommandContext& ctx) {
  store::InvoicePaymentInput input = read_payment(ctx);
  input.shortfall_action = ctx.opt_str("shortfallAction");
  auto conn = ctx.pool().acquire();
  {
    // The bill is read under the write lock: two payments at once are checked one after the
    // other against the figures the first one left, so together they never overpay.
    db::Transaction tx(*conn);
    store::apply_invoice_settlement(*conn, input);
    tx.commit();
  }
  return records::to_json(store::get_invoice_detail(*conn, input.invoice_id));
}

// The older payment command: no shortfall choice, any source type.
Json record_invoice_payment(app::CommandContext& ctx) {
  const store::InvoicePaymentInput input = read_payment(ctx);
  auto conn = ctx.pool().acquire();
  {
    db::Transaction tx(*conn);
    store::apply_invoice_payment(*conn, input);
    tx.commit();
  }
  return records::to_json(store::get_invoice_detail(*conn, input.invoice_id));
}

Json void_invoice(app::CommandContext& ctx) {
  std::string invoice_id = ctx.str("invoiceId");
  auto conn = ctx.pool().acquire();
  {
    // Read and written under one write lock: a payment racing the void lands either before it
    // (and is refunded) or after it (and finds the bill void), never in between.
    db::Transaction tx(*conn);
    store::apply_invoice_void(*conn, invoice_id);
    tx.commit();
  }
  return records::to_json(store::get_invoice_detail(*conn, invoice_id));
}

}  // namespace

void register_billing_commands(app::Registry& registry) {
  registry.add_pooled("create_invoice", create_invoice);
  registry.add_pooled_text("list_invoices", list_invoices);
  registry.add_pooled("get_invoice_detail", get_invoice_detail);
  registry.add_pooled_text("list_invoice_payments", list_invoice_payments);
  registry.add_pooled_text("list_billing_item_suggestions", list_billing_item_suggestions);
  registry.add_pooled("settle_invoice_payment", settle_invoice_payment);
  registry.add_pooled("record_invoice_payment", record_invoice_payment);
  registry.add_pooled("void_invoice", void_invoice);
}

}  // namespace kalvix::commands
