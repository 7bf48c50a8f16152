// The acting user and reason that the batch audit trigger records. The row exists only inside
// the transaction of one batch edit: set before the update, cleared before the commit, both on
// that transaction's connection, so no other write ever reads it.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"

namespace kalvix::store {

void set_audit_context(db::Connection& conn, const std::optional<std::string>& actor,
                       const std::optional<std::string>& reason);
void clear_audit_context(db::Connection& conn);

}  // namespace kalvix::store
