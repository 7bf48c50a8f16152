/*
 * Serves USG and X-ray with the same SQL text, putting in the table names that tables() gives for
 * the modality. Order lists share order_select for the columns and read_order for reading them by
 * position, so those two change together. The functions keyed by invoice carry studies through a
 * bill's life: voiding, counting cancellations, pricing them again and moving them to another
 * invoice.
 */
#include "store/imaging.h"

#include <fmt/format.h>

namespace kalvix::store {

using records::ImagingOrderSummary;
using records::StudyTemplate;

namespace {

// Table names can't be bound as SQL parameters, so they are formatted into the statement. They
// point to string literals, which live as long as the program.
struct Tables {
  const char* templates;
  const char* orders;
};

// Whatever is not Usg gets the X-ray tables, so a new modality needs its own branch here and in
// modality_source_type.
Tables tables(Modality m) {
  return m == Modality::Usg ? Tables{"usg_test_templates", "usg_orders"}
                            : Tables{"xray_test_templates", "xray_orders"};
}

// Expects the columns in the order id, name, category, is_builtin, default_price, which both
// template queries select.
StudyTemplate template_from_row(const db::Row& r) {
  StudyTemplate t;
  t.id = r[0].as_text();
  t.name = r[1].as_text();
  t.category = r[2].opt_text();
  t.is_builtin = r[3].as_bool();
  t.default_price = r[4].as_real();
  return t;
}

// Ends before any WHERE, so callers append their own condition and order. An order with no printed
// MRN, NULL or empty, shows the patient's present one. One with no order_date takes the day of its
// creation: created_at "2024-03-05 18:40:00" gives "2024-03-05". The inner join leaves out orders
// whose patient row is gone.
std::string order_select(Modality m) {
  return fmt::format(
      "SELECT o.id, o.invoice_id, o.patient_id, p.name, p.phone, "
      "CASE WHEN o.print_mrn IS NULL OR o.print_mrn = '' THEN p.mrn ELSE o.print_mrn END, "
      "o.template_name, o.doctor_name, o.is_void, o.voided_at, o.void_reason, o.created_at, "
      "COALESCE(o.order_date, date(o.created_at)) "
      "FROM {} o JOIN patients p ON p.id = o.patient_id",
      tables(m).orders);
}

// Indexes 0 to 12 follow order_select's columns. for_each_imaging_order passes the same record for
// each row, so a field set here on some rows alone would carry over the previous row's value.
void read_order(const db::RowView& r, ImagingOrderSummary& o) {
  r.text_into(0, o.id);
  r.opt_text_into(1, o.invoice_id);
  r.text_into(2, o.patient_id);
  r.text_into(3, o.patient_name);
  r.text_into(4, o.patient_phone);
  r.opt_text_into(5, o.print_mrn);
  r.text_into(6, o.template_name);
  r.opt_text_into(7, o.doctor_name);
  o.is_void = r.as_bool(8);
  r.opt_text_into(9, o.voided_at);
  r.opt_text_into(10, o.void_reason);
  r.text_into(11, o.created_at);
  r.text_into(12, o.order_date);
}

}  // namespace

const char* modality_source_type(Modality m) { return m == Modality::Usg ? "USG" : "XRAY"; }

// The match is exact: "usg" in lower case gives no modality.
std::optional<Modality> modality_for_source_type(const std::string& source_type) {
  if (source_type == "USG") return Modality::Usg;
  if (source_type == "XRAY") return Modality::Xray;
  return std::nullopt;
}

std::vector<StudyTemplate> list_study_templates(db::Connection& conn, Modality m) {
  std::vector<StudyTemplate> out;
  for (const auto& r :
       conn.fetch_all(fmt::format("SELECT id, name, category, is_builtin, default_price FROM {} "
                                  "ORDER BY is_builtin DESC, category, name",
                                  tables(m).templates))) {
    out.push_back(template_from_row(r));
  }
  return out;
}

std::optional<StudyTemplate> find_study_template(db::Connection& conn, Modality m,
                                                 const std::string& id) {
  auto row = conn.fetch_optional(
      fmt::format("SELECT id, name, category, is_builtin, default_price FROM {} WHERE id = ?1",
                  tables(m).templates),
      {id});
  if (!row) return std::nullopt;
  return template_from_row(*row);
}

void insert_study_template(db::Connection& conn, Modality m, const std::string& id,
                           const std::string& name, const std::optional<std::string>& category,
                           double default_price) {
  // The literal 0 marks the entry as not built in, so list_study_templates places it after the
  // built-ins.
  conn.execute(fmt::format("INSERT INTO {} (id, name, category, is_builtin, default_price) "
                           "VALUES (?1, ?2, ?3, 0, ?4)",
                           tables(m).templates),
               {id, name, category, default_price});
}

std::int64_t update_study_template_price(db::Connection& conn, Modality m, const std::string& id,
                                         double default_price, const std::string& updated_at) {
  // Built-in entries can be repriced too; 0 comes back when the id is unknown. Orders hold no
  // price from here, so imaging_studies_to_rebill picks up the new one.
  return conn.execute(fmt::format("UPDATE {} SET default_price = ?2, updated_at = ?3 WHERE id = ?1",
                                  tables(m).templates),
                      {id, default_price, updated_at});
}

void insert_imaging_order(db::Connection& conn, Modality m, const NewImagingOrder& o) {
  // The study's name is stored on the order itself, so order lists read it without the catalogue.
  // The void columns and created_at are left to the table's defaults.
  conn.execute(fmt::format("INSERT INTO {} (id, patient_id, template_id, template_name, "
                           "doctor_name, print_mrn, invoice_id, order_date) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                           tables(m).orders),
               {o.id, o.patient_id, o.template_id, o.template_name, o.doctor_name, o.print_mrn,
                o.invoice_id, o.order_date});
}

std::vector<ImagingOrderSummary> imaging_orders_of_invoice(db::Connection& conn, Modality m,
                                                           const std::string& invoice_id) {
  std::vector<ImagingOrderSummary> out;
  // Each row is read straight into the element just added. Void studies are listed as well.
  conn.for_each(fmt::format("{} WHERE o.invoice_id = ?1 ORDER BY o.template_name", order_select(m)),
                {invoice_id}, [&](const db::RowView& r) { read_order(r, out.emplace_back()); });
  return out;
}

void for_each_imaging_order(db::Connection& conn, Modality m,
                            const std::optional<std::string>& patient_id,
                            const ImagingOrderVisitor& fn, std::int64_t limit) {
  // Newest first through (patient_id, created_at) or (created_at), so the list stops after
  // `limit` rows at any size of history.
  ImagingOrderSummary o;
  auto each = [&](const db::RowView& r) {
    read_order(r, o);
    fn(o);
  };
  // The limit is ?2 beside a patient id but ?1 without one, so each branch binds its own list.
  if (patient_id) {
    conn.for_each(fmt::format("{} WHERE o.patient_id = ?1 ORDER BY o.created_at DESC LIMIT ?2",
                              order_select(m)),
                  {*patient_id, limit}, each);
  } else {
    conn.for_each(fmt::format("{} ORDER BY o.created_at DESC LIMIT ?1", order_select(m)), {limit},
                  each);
  }
}

std::int64_t void_imaging_orders_of_invoice(db::Connection& conn, Modality m,
                                            const std::string& invoice_id,
                                            const std::string& reason, const std::string& now) {
  // Studies already void keep their first time and reason and are not counted: with three on the
  // invoice and one void before, the result is 2.
  return conn.execute(fmt::format("UPDATE {} SET is_void = 1, voided_at = ?2, void_reason = ?3 "
                                  "WHERE invoice_id = ?1 AND is_void = 0",
                                  tables(m).orders),
                      {invoice_id, now, reason});
}

std::int64_t count_cancelled_imaging_orders(db::Connection& conn, Modality m,
                                            const std::string& invoice_id) {
  // Goes by the reason and not by is_void, so a cancelled study made live again by
  // move_imaging_orders still counts, under its new invoice.
  return conn
      .scalar(fmt::format("SELECT COUNT(*) FROM {} WHERE invoice_id = ?1 "
                          "AND void_reason = 'cancelled'",
                          tables(m).orders),
              {invoice_id})
      .as_int();
}

std::vector<StudyToBill> imaging_studies_to_rebill(db::Connection& conn, Modality m,
                                                   const std::string& invoice_id) {
  std::vector<StudyToBill> out;
  // The name comes from the order, the price from the catalogue as it stands: a study ordered at
  // 500 and since repriced to 600 is returned at 600. Call this with the old invoice's id before
  // move_imaging_orders, which leaves no study under that id.
  for (const auto& r :
       conn.fetch_all(fmt::format("SELECT o.id, o.template_name, t.default_price FROM {} o "
                                  "JOIN {} t ON t.id = o.template_id WHERE o.invoice_id = ?1 "
                                  "ORDER BY o.template_name COLLATE NOCASE, o.id",
                                  tables(m).orders, tables(m).templates),
                      {invoice_id})) {
    out.push_back({r[0].as_text(), r[1].as_text(), r[2].as_real()});
  }
  return out;
}

std::int64_t move_imaging_orders(db::Connection& conn, Modality m, const std::string& from_invoice,
                                 const std::string& to_invoice) {
  // Live and void studies move alike: two void and one live return 3, all live afterwards.
  return conn.execute(fmt::format("UPDATE {} SET invoice_id = ?2, is_void = 0, voided_at = NULL "
                                  "WHERE invoice_id = ?1",
                                  tables(m).orders),
                      {from_invoice, to_invoice});
}

}  // namespace kalvix::store
