// Billing drafts: OP and IP bills saved unfinished, listed and reopened on the billing page.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// save_billing_draft, list_billing_drafts, delete_billing_draft.
void register_billing_draft_commands(app::Registry& registry);

}  // namespace kalvix::commands
