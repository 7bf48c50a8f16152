// The SQL statements a piece of work runs, as SQLite runs them (parameters filled in), captured on
// every connection of the process while a capture is open.
#pragma once

#include <string>
#include <vector>

namespace kalvix::bench {

// Registers the capture with SQLite for every connection opened from now on; call it before the
// program opens its database. Safe to call more than once.
void install_sql_capture();

// Collects the statements started on any connection until the capture is destroyed or taken.
// Statements that triggers run are not included: they belong to the statement that fired them.
class SqlCapture {
 public:
  SqlCapture();
  ~SqlCapture();
  SqlCapture(const SqlCapture&) = delete;
  SqlCapture& operator=(const SqlCapture&) = delete;
  std::vector<std::string> take();
};

// True for statements that only frame a transaction (BEGIN, COMMIT, SAVEPOINT ...).
bool is_transaction_control(const std::string& sql);

}  // namespace kalvix::bench
