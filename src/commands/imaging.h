// The imaging desk, USG and X-ray alike: the study catalogues and ordering studies, billed in
// the same moment.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// list_usg_templates, create_usg_template, update_usg_template_price, order_usg_tests,
// list_usg_orders, and the X-ray twins list_xray_templates, create_xray_template,
// update_xray_template_price, order_xray_tests, list_xray_orders.
void register_imaging_commands(app::Registry& registry);

}  // namespace kalvix::commands
