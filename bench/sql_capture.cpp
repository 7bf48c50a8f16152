/*
 * SQLite calls attach for every connection opened after the registration, and attach sets on_trace
 * on it. While the shared flag is up, on_trace adds each started statement to one process-wide
 * list, which SqlCapture opens, hands over and closes; the mutex guards both flag and list.
 */
#include "bench/sql_capture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace kalvix::bench {

namespace {

std::mutex g_mu;
bool g_capturing = false;
std::vector<std::string> g_statements;

int on_trace(unsigned type, void*, void* p, void* x) {
  if (type != SQLITE_TRACE_STMT) return 0;
  const char* text = static_cast<const char*>(x);
  // Trigger programs report themselves as "-- TRIGGER name"; they are part of their statement.
  if (text && text[0] == '-' && text[1] == '-') return 0;
  std::lock_guard lock(g_mu);
  if (!g_capturing) return 0;
  // The expansion is null when memory runs out or the text passes SQLite's length limit; the
  // unexpanded text is kept then. The caller owns the result, and sqlite3_free accepts null.
  char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
  g_statements.emplace_back(expanded ? expanded : (text ? text : ""));
  sqlite3_free(expanded);
  return 0;
}

int attach(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_trace, nullptr);
  return SQLITE_OK;
}

}  // namespace

void install_sql_capture() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(attach)); });
}

SqlCapture::SqlCapture() {
  std::lock_guard lock(g_mu);
  g_statements.clear();
  g_capturing = true;
}

SqlCapture::~SqlCapture() {
  std::lock_guard lock(g_mu);
  g_capturing = false;
  g_statements.clear();
}

std::vector<std::string> SqlCapture::take() {
  std::lock_guard lock(g_mu);
  // Capturing ends here, so the later destructor finds nothing more to stop.
  g_capturing = false;
  return std::move(g_statements);
}

bool is_transaction_control(const std::string& sql) {
  std::string head;
  // Takes the first word in upper case: "  savepoint s1" gives SAVEPOINT.
  for (char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (head.empty()) continue;
      break;
    }
    head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return head == "BEGIN" || head == "COMMIT" || head == "END" || head == "ROLLBACK" ||
         head == "SAVEPOINT" || head == "RELEASE";
}

}  // namespace kalvix::bench
