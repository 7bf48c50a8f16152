// The lab test catalogue (`lab_test_templates`, `lab_test_template_fields`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/lab.h"

namespace kalvix::store {

// Built-ins first, then by category (NULL first), then by name, in SQLite's byte order.
std::vector<records::LabTemplateSummary> list_lab_templates(db::Connection& conn);
std::optional<records::LabTemplateSummary> find_lab_template(db::Connection& conn,
                                                             const std::string& id);
// The template's parameters by sort order.
std::vector<records::LabTemplateField> lab_template_fields(db::Connection& conn,
                                                           const std::string& template_id);
std::optional<records::LabTemplateDetail> find_lab_template_detail(db::Connection& conn,
                                                                   const std::string& id);

// Whether a template's name equals `name` after SQLite's trim and lower of both (ASCII folding).
bool lab_template_name_taken(db::Connection& conn, const std::string& name);

struct NewLabTemplateField {
  std::string field_name;
  std::optional<std::string> unit;
  std::optional<std::string> reference_range;
  std::string field_type;
};
// A custom panel: is_builtin 0, report type panel, parameters numbered 0, 1, 2 ... in order.
void insert_lab_template(db::Connection& conn, const std::string& id, const std::string& name,
                         const std::optional<std::string>& category, double default_price,
                         const std::vector<NewLabTemplateField>& fields);

// Returns the number of rows changed.
std::int64_t update_lab_template_price(db::Connection& conn, const std::string& id,
                                       double default_price, const std::string& updated_at);
std::int64_t update_template_field_reference(db::Connection& conn, const std::string& field_id,
                                             const std::optional<std::string>& reference_range);

// Parameter ids of a template by sort order, then id.
std::vector<std::string> lab_template_field_ids(db::Connection& conn,
                                                const std::string& template_id);
void set_lab_template_field_order(db::Connection& conn, const std::string& template_id,
                                  const std::string& field_id, std::int64_t sort_order);

// Whether any ordered test, void or not, names the template.
bool lab_template_used(db::Connection& conn, const std::string& template_id);
// The template and its parameters.
void delete_lab_template(db::Connection& conn, const std::string& template_id);

}  // namespace kalvix::store
