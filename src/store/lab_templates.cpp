/*
 * Reads and edits the lab test catalogue, kept as one row per template and one row per parameter
 * tied to it by template_id. Template reads share one column list and one row mapper, and the
 * detail read joins a summary to its ordered parameters. A new panel is written as its template
 * row and then its parameters; removal runs the other way round. No function here opens a
 * transaction, so a caller that needs these writes to succeed or fail together has to hold one.
 */
#include "store/lab_templates.h"

#include <fmt/format.h>

#include "support/ids.h"

namespace kalvix::store {

using records::LabTemplateField;
using records::LabTemplateSummary;

namespace {

// template_from_row reads these by position, so a column added or moved here has to be matched
// there: category is r[2], default_price is r[5].
constexpr const char* kTemplateColumns =
    "id, name, category, report_type, is_builtin, default_price";

LabTemplateSummary template_from_row(const db::Row& r) {
  LabTemplateSummary t;
  t.id = r[0].as_text();
  t.name = r[1].as_text();
  t.category = r[2].opt_text();
  t.report_type = r[3].as_text();
  t.is_builtin = r[4].as_bool();
  t.default_price = r[5].as_real();
  return t;
}

}  // namespace

std::vector<LabTemplateSummary> list_lab_templates(db::Connection& conn) {
  std::vector<LabTemplateSummary> out;
  for (const auto& r : conn.fetch_all(fmt::format("SELECT {} FROM lab_test_templates "
                                                  "ORDER BY is_builtin DESC, category, name",
                                                  kTemplateColumns))) {
    out.push_back(template_from_row(r));
  }
  return out;
}

std::optional<LabTemplateSummary> find_lab_template(db::Connection& conn, const std::string& id) {
  auto row = conn.fetch_optional(
      fmt::format("SELECT {} FROM lab_test_templates WHERE id = ?1", kTemplateColumns), {id});
  if (!row) return std::nullopt;
  return template_from_row(*row);
}

std::vector<LabTemplateField> lab_template_fields(db::Connection& conn,
                                                  const std::string& template_id) {
  std::vector<LabTemplateField> out;
  // rowid breaks ties, so parameters sharing a sort_order still come back in a fixed order.
  for (const auto& r : conn.fetch_all(
           "SELECT id, template_id, sort_order, field_name, unit, reference_range, field_type "
           "FROM lab_test_template_fields WHERE template_id = ?1 ORDER BY sort_order, rowid",
           {template_id})) {
    LabTemplateField f;
    f.id = r[0].as_text();
    f.template_id = r[1].as_text();
    f.sort_order = r[2].as_int();
    f.field_name = r[3].as_text();
    f.unit = r[4].opt_text();
    f.reference_range = r[5].opt_text();
    f.field_type = r[6].as_text();
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<records::LabTemplateDetail> find_lab_template_detail(db::Connection& conn,
                                                                   const std::string& id) {
  // The parameters are read only once the template is found: an unknown id gives no detail, while
  // a template without parameters gives one with an empty list.
  auto summary = find_lab_template(conn, id);
  if (!summary) return std::nullopt;
  records::LabTemplateDetail d;
  d.template_summary = std::move(*summary);
  d.fields = lab_template_fields(conn, id);
  return d;
}

bool lab_template_name_taken(db::Connection& conn, const std::string& name) {
  // Both sides are folded in SQL, so " Lipid Panel " clashes with a stored "lipid panel". Built-in
  // templates count as well as custom ones.
  return conn
      .fetch_optional(
          "SELECT 1 FROM lab_test_templates WHERE lower(trim(name)) = lower(trim(?1)) "
          "LIMIT 1",
          {name})
      .has_value();
}

void insert_lab_template(db::Connection& conn, const std::string& id, const std::string& name,
                         const std::optional<std::string>& category, double default_price,
                         const std::vector<NewLabTemplateField>& fields) {
  conn.execute(
      "INSERT INTO lab_test_templates (id, name, category, report_type, is_builtin, "
      "default_price) VALUES (?1, ?2, ?3, 'panel', 0, ?4)",
      {id, name, category, default_price});
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    // Each parameter gets its own new id, and its place in the vector becomes its sort_order, so
    // lab_template_fields gives the parameters back in the order they were passed.
    conn.execute(
        "INSERT INTO lab_test_template_fields (id, template_id, sort_order, field_name, unit, "
        "reference_range, field_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {support::new_id(), id, static_cast<std::int64_t>(i), f.field_name, f.unit,
         f.reference_range, f.field_type});
  }
}

std::int64_t update_lab_template_price(db::Connection& conn, const std::string& id,
                                       double default_price, const std::string& updated_at) {
  // Zero means that no template has this id; writing the price it already has still counts as one
  // row in SQLite.
  return conn.execute(
      "UPDATE lab_test_templates SET default_price = ?2, updated_at = ?3 WHERE id = ?1",
      {id, default_price, updated_at});
}

std::int64_t update_template_field_reference(db::Connection& conn, const std::string& field_id,
                                             const std::optional<std::string>& reference_range) {
  // An absent range is stored as NULL, which clears the old one. The template's updated_at is not
  // touched.
  return conn.execute("UPDATE lab_test_template_fields SET reference_range = ?2 WHERE id = ?1",
                      {field_id, reference_range});
}

std::vector<std::string> lab_template_field_ids(db::Connection& conn,
                                                const std::string& template_id) {
  std::vector<std::string> out;
  for (const auto& r : conn.fetch_all("SELECT id FROM lab_test_template_fields "
                                      "WHERE template_id = ?1 ORDER BY sort_order, id",
                                      {template_id})) {
    out.push_back(r[0].as_text());
  }
  return out;
}

void set_lab_template_field_order(db::Connection& conn, const std::string& template_id,
                                  const std::string& field_id, std::int64_t sort_order) {
  // The template_id condition keeps another template's parameter from being renumbered: such a
  // call changes nothing and reports nothing. One call moves one parameter and leaves the numbers
  // of the others alone.
  conn.execute(
      "UPDATE lab_test_template_fields SET sort_order = ?3 WHERE id = ?2 AND template_id = ?1",
      {template_id, field_id, sort_order});
}

bool lab_template_used(db::Connection& conn, const std::string& template_id) {
  return conn
      .fetch_optional("SELECT 1 FROM lab_reports WHERE template_id = ?1 LIMIT 1", {template_id})
      .has_value();
}

void delete_lab_template(db::Connection& conn, const std::string& template_id) {
  // Parameters go first, so that no parameter row is left naming a deleted template. Ordered tests
  // are not looked at here; lab_template_used answers for them.
  conn.execute("DELETE FROM lab_test_template_fields WHERE template_id = ?1", {template_id});
  conn.execute("DELETE FROM lab_test_templates WHERE id = ?1", {template_id});
}

}  // namespace kalvix::store
