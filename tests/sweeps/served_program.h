// The real program as a separate process: `kalvix-lite --serve` on a database file of the
// caller's, driven over its HTTP bridge, and killed without warning when the crash sweep says so.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "clinic_stream.h"

namespace kalvix::sweeps {

class ServedProgram {
 public:
  // Starts `binary --serve --port 0` with KALVIX_DB_PATH = db and its data directory under
  // `home`; waits (up to 30 s) for the address it prints. Throws when it does not come up.
  ServedProgram(const std::filesystem::path& binary, const std::filesystem::path& db,
                const std::filesystem::path& home);
  ~ServedProgram();  // kills the process if it still runs
  ServedProgram(const ServedProgram&) = delete;
  ServedProgram& operator=(const ServedProgram&) = delete;

  // A transport of its own for one client thread (one kept-alive connection). A request that
  // cannot be sent or answered throws std::runtime_error.
  Transport client() const;
  void kill_now();  // SIGKILL, then reaps the process
  bool running();   // false once the process has ended (crashed or killed)
  pid_t pid() const { return pid_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace kalvix::sweeps
