// A stand-in `tailscale` executable first (and alone) on PATH for the length of a test: it
// answers `status --json` and `--version` as a script says. Declare it before a TestApp whose
// background task may run it, so that the task has ended before PATH is put back.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_app.h"

namespace kalvix::testing {

class FakeTailscale {
 public:
  FakeTailscale() {
    const char* old = std::getenv("PATH");
    had_path_ = old != nullptr;
    if (old) old_path_ = old;
    // Only this folder: a Tailscale installed on the machine must not answer instead.
    ::setenv("PATH", dir_.path().c_str(), 1);
  }
  ~FakeTailscale() {
    if (had_path_) {
      ::setenv("PATH", old_path_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

  // The script's body after "#!/bin/sh"; $1 is the first argument.
  void script(const std::string& body) {
    auto path = dir_.path() / "tailscale";
    {
      std::ofstream out(path, std::ios::trunc);
      out << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(path.c_str(), 0755);
  }

  // Connected, with the given addresses (JSON array text) and host name.
  void running(const std::string& ips_json = R"(["100.101.102.103"])",
               const std::string& host_name = "reception-desk") {
    status(R"({"BackendState":"Running","Self":{"HostName":")" + host_name +
           R"(","TailscaleIPs":)" + ips_json + "}}");
  }

  // `status --json` prints this text and succeeds.
  void status(const std::string& json) {
    std::ofstream(dir_.path() / "status.json", std::ios::trunc) << json;
    script(
        "if [ \"$1\" = --version ]; then echo 1.80.0; exit 0; fi\n"
        "/bin/cat '" +
        (dir_.path() / "status.json").string() + "'");
  }

  void remove() { std::filesystem::remove(dir_.path() / "tailscale"); }

 private:
  TempDir dir_;
  bool had_path_ = false;
  std::string old_path_;
};

}  // namespace kalvix::testing
