// The lab test catalogue: templates with their parameters, reference ranges and prices.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// list_lab_templates, get_lab_template, create_lab_template, update_lab_template_price,
// update_template_field_reference, reorder_lab_template_fields, delete_lab_template.
void register_lab_template_commands(app::Registry& registry);

}  // namespace kalvix::commands
