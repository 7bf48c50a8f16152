/*
 * Keeps the acting user and reason in one row with id 1, so a repeated set replaces both columns
 * together and clearing an empty table changes nothing.
 */
#include "store/audit_context.h"

namespace kalvix::store {

void set_audit_context(db::Connection& conn, const std::optional<std::string>& actor,
                       const std::optional<std::string>& reason) {
  conn.execute(
      "INSERT INTO audit_context (id, actor, reason) VALUES (1, ?1, ?2) "
      "ON CONFLICT(id) DO UPDATE SET actor = excluded.actor, reason = excluded.reason",
      {actor, reason});
}

void clear_audit_context(db::Connection& conn) { conn.execute("DELETE FROM audit_context"); }

}  // namespace kalvix::store
