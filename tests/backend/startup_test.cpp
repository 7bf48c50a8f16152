// What the program does before its first answer: only what that answer needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "platform/bounded_server.h"
#include "served_program.h"
#include "test_app.h"

namespace {

using kalvix::testing::TempDir;

std::string mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

std::size_t thread_count(pid_t pid) {
  auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The libraries of outgoing requests (libcurl and the TLS, Kerberos and LDAP stacks it brings)
// are loaded when a request is first made, not at start; the HTTP server's workers start as
// requests need them, not all at once before the first answer.
TEST(StartUp, FirstAnswerLoadsNoLibraryOfOutgoingRequestsAndStartsFewWorkers) {
  TempDir tmp;
  kalvix::sweeps::ServedProgram program(KALVIX_LITE_BIN, tmp.path() / "kalvix-lite.db",
                                        tmp.path() / "home");
  auto answer = program.client()("get_enabled_modules", "{}");
  ASSERT_TRUE(answer.ok) << answer.body;
  std::string maps = mapped_files(program.pid());
  ASSERT_NE(maps.find("kalvix-lite"), std::string::npos) << maps;
  for (const char* lib : {"libcurl", "libgnutls", "libldap", "libgssapi_krb5", "libssh2"}) {
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is loaded at start";
  }
  // Fewer threads than the server's worker limit and the shared run time's threads together.
  const std::size_t all_workers =
      kalvix::platform::ServerLimits{}.workers + std::max(4u, std::thread::hardware_concurrency());
  EXPECT_LT(thread_count(program.pid()), all_workers);
}

}  // namespace
