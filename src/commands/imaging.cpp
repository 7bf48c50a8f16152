/*
 * Serves the study catalogues and study orders of two modalities, USG and X-ray, through one set
 * of handlers that take the modality as a parameter. A catalogue change is written and then read
 * back, so the answer shows the stored row. An order looks up its studies, sorts them, then writes
 * one invoice and one order row per study in a single transaction, and answers with the rows of
 * that invoice. Registration binds handler and modality together at compile time, which gives both
 * modalities the same rules.
 */
#include "commands/imaging.h"

#include <algorithm>

#include "app/command.h"
#include "commands/diagnostic_orders.h"
#include "commands/json_lists.h"
#include "store/document_numbers.h"
#include "store/imaging.h"
#include "store/invoices.h"
#include "support/ids.h"
#include "support/money.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;
using app::trimmed;
using app::trimmed_or_null;
using app::within_limit;
using store::Modality;
using support::TextKind;

namespace {

// The texts that differ between the two modalities.
struct Texts {
  const char* template_not_found;
  const char* select_one;
};

// A modality other than Usg gets the X-ray sentences, so a third one would need its own case here.
Texts texts(Modality m) {
  return m == Modality::Usg
             ? Texts{"USG test template not found", "Select at least one USG study"}
             : Texts{"X-ray test template not found", "Select at least one X-ray study"};
}

Json list_templates(app::CommandContext& ctx, Modality m) {
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& t : store::list_study_templates(*conn, m)) out.push_back(records::to_json(t));
  return out;
}

// Must run after the write, on the same connection. A missing row is thrown as a database error,
// not as a sentence for the user.
Json read_back(db::Connection& conn, Modality m, const std::string& id) {
  auto t = store::find_study_template(conn, m, id);
  if (!t) throw db::DbError(db::kNoRowsText);
  return records::to_json(*t);
}

// A price an order can bill: an amount money reckons. Within that any price is stored as sent,
// a negative one too: the settings screen checks the price of a change, not of a new study.
double study_price(double price) {
  if (!support::money_in_range(price)) throw CommandError(support::money_range_text());
  return price;
}

Json create_template(app::CommandContext& ctx, Modality m) {
  std::string name = within_limit(trimmed(ctx.str("name")), TextKind::name, "Test name");
  std::optional<std::string> category =
      within_limit(ctx.opt_str("category"), TextKind::name, "Category");
  double price = ctx.f64("defaultPrice");
  if (name.empty()) throw CommandError("Test name is required");
  // Checked after the name: an empty name sent with a price out of range is answered with "Test
  // name is required".
  price = study_price(price);
  std::string id = support::new_id();
  auto conn = ctx.pool().acquire();
  store::insert_study_template(*conn, m, id, name, category, price);
  return read_back(*conn, m, id);
}

Json update_template_price(app::CommandContext& ctx, Modality m) {
  std::string id = ctx.str("templateId");
  double price = study_price(ctx.f64("defaultPrice"));
  auto conn = ctx.pool().acquire();
  // Zero changed rows means no template has this id. Throwing here gives the user the modality's
  // own sentence before read_back can fail with the database's.
  if (store::update_study_template_price(*conn, m, id, price, support::now_iso()) == 0) {
    throw CommandError(texts(m).template_not_found);
  }
  return read_back(*conn, m, id);
}

Json order_tests(app::CommandContext& ctx, Modality m) {
  std::string patient_id = ctx.str("patientId");
  std::vector<std::string> template_ids = ctx.str_list("templateIds");
  std::optional<std::string> doctor_name =
      within_limit(trimmed_or_null(ctx.opt_str("doctorName")), TextKind::name, "Doctor name");
  std::optional<std::string> print_mrn =
      within_limit(trimmed_or_null(ctx.opt_str("printMrn")), TextKind::name, "MRN");
  std::optional<std::string> order_date_arg = ctx.opt_str("orderDate");

  std::string order_date = normalize_order_date(order_date_arg);
  auto conn = ctx.pool().acquire();
  std::vector<records::StudyTemplate> studies;
  // Every study is looked up before the transaction opens, so one unknown id refuses the whole
  // order before a number is drawn or a row written.
  for (const auto& id : distinct_catalogue_ids(template_ids)) {
    auto study = store::find_study_template(*conn, m, id);
    if (!study) throw CommandError(texts(m).template_not_found);
    studies.push_back(std::move(*study));
  }
  // An empty id list passes the loop untouched; without this check it would be billed as an
  // invoice with no lines.
  if (studies.empty()) throw CommandError(texts(m).select_one);
  // Invoice lines and order rows both follow this order. Names differing only in ASCII case keep
  // the order in which their ids were looked up.
  std::stable_sort(studies.begin(), studies.end(),
                   [](const records::StudyTemplate& a, const records::StudyTemplate& b) {
                     return lower_ascii(a.name) < lower_ascii(b.name);
                   });

  std::string invoice_id;
  {
    db::Transaction tx(*conn);
    store::NewInvoice invoice;
    // Drawn on the transaction's connection: an order that fails gives its number back.
    invoice.invoice_number = store::next_document_number(*conn, store::modality_source_type(m));
    invoice.patient_id = patient_id;
    invoice.source_type = store::modality_source_type(m);
    // Invoice and orders refer to each other, so the first order's id is made before either is
    // stored. With three studies, the invoice's source_id equals the id of row 0, and rows 1 and 2
    // get fresh ids.
    const std::string first_id = support::new_id();
    invoice.source_id = first_id;
    // Each study is one line of quantity 1 at the catalogue price read above; the request carries
    // no price.
    for (const auto& s : studies) invoice.lines.push_back({s.name, 1, s.default_price});
    invoice_id = money_step([&] { return store::insert_invoice(*conn, invoice); });
    for (std::size_t i = 0; i < studies.size(); ++i) {
      store::insert_imaging_order(
          *conn, m,
          {i == 0 ? first_id : support::new_id(), patient_id, studies[i].id, studies[i].name,
           doctor_name, print_mrn, invoice_id, order_date});
    }
    tx.commit();
  }
  Json out = Json::array();
  for (const auto& o : store::imaging_orders_of_invoice(*conn, m, invoice_id)) {
    out.push_back(records::to_json(o));
  }
  return out;
}

template <Modality M>
std::string list_orders(app::CommandContext& ctx) {
  std::optional<std::string> patient_id = ctx.opt_str("patientId");
  auto conn = ctx.pool().acquire();
  return json_array_text(
      [&](const auto& emit) { store::for_each_imaging_order(*conn, M, patient_id, emit); });
}

// Turns a handler taking two arguments into a distinct function taking only the context, the same
// shape as list_orders. That one stays outside because it returns text, not Json.
template <Json (*Handler)(app::CommandContext&, Modality), Modality M>
Json run(app::CommandContext& ctx) {
  return Handler(ctx, M);
}

}  // namespace

void register_imaging_commands(app::Registry& registry) {
  registry.add_pooled("list_usg_templates", run<list_templates, Modality::Usg>);
  registry.add_pooled("create_usg_template", run<create_template, Modality::Usg>);
  registry.add_pooled("update_usg_template_price", run<update_template_price, Modality::Usg>);
  registry.add_pooled("order_usg_tests", run<order_tests, Modality::Usg>);
  registry.add_pooled_text("list_usg_orders", list_orders<Modality::Usg>);
  registry.add_pooled("list_xray_templates", run<list_templates, Modality::Xray>);
  registry.add_pooled("create_xray_template", run<create_template, Modality::Xray>);
  registry.add_pooled("update_xray_template_price", run<update_template_price, Modality::Xray>);
  registry.add_pooled("order_xray_tests", run<order_tests, Modality::Xray>);
  registry.add_pooled_text("list_xray_orders", list_orders<Modality::Xray>);
}

}  // namespace kalvix::commands
