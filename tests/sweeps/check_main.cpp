// kalvix-check FILE: checks a database file of the program against the invariants of money,
// stock, document numbers and the audit trail. Prints one line per violation; exit status 0
// when the file is clean, 1 when something is wrong, 2 when the file cannot be checked.
//   --no-batch-trail  skip the audit-trail chain of batch stock (a file written by other means)
#include <cstring>
#include <iostream>

#include "invariants.h"

int main(int argc, char** argv) {
  kalvix::sweeps::CheckOptions options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-batch-trail") == 0) {
      options.batch_audit_chain = false;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "usage: kalvix-check [--no-batch-trail] DATABASE_FILE\n";
      return 0;
    } else if (!path) {
      path = argv[i];
    } else {
      std::cerr << "usage: kalvix-check [--no-batch-trail] DATABASE_FILE\n";
      return 2;
    }
  }
  if (!path) {
    std::cerr << "usage: kalvix-check [--no-batch-trail] DATABASE_FILE\n";
    return 2;
  }
  try {
    const auto report = kalvix::sweeps::check_database_file(path, options);
    std::cout << report.text();
    if (report.clean()) std::cout << "clean\n";
    return report.clean() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "cannot check " << path << ": " << e.what() << "\n";
    return 2;
  }
}
