/*
 * Keeps one row, under singleton_id 1, whose random id history_id creates when absent and
 * begin_new_history replaces.
 */
#include "store/installation_history.h"

namespace kalvix::store {

namespace {
// 32 hexadecimal characters from 16 random bytes, as the audit events' ids.
constexpr const char* kNewHistoryId = "lower(hex(randomblob(16)))";
}  // namespace

std::string history_id(db::Connection& conn) {
  if (auto row = conn.fetch_optional("SELECT history_id FROM installation_history")) {
    return (*row)[0].as_text();
  }
  // Should another connection store an id after the read above, this insert is ignored, and
  // reading again returns the id actually held.
  conn.execute(std::string("INSERT OR IGNORE INTO installation_history (singleton_id, history_id) "
                           "VALUES (1, ") +
               kNewHistoryId + ")");
  return conn.scalar("SELECT history_id FROM installation_history").as_text();
}

void begin_new_history(db::Connection& conn) {
  conn.execute(std::string("INSERT OR REPLACE INTO installation_history (singleton_id, "
                           "history_id) VALUES (1, ") +
               kNewHistoryId + ")");
}

}  // namespace kalvix::store
