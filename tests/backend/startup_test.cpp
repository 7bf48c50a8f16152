// What the program does before its first answer: only what that answer needs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "served_program.h"
#include "test_app.h"

namespace {

using kalvix::testing::TempDir;

std::string mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// The libraries of outgoing requests (libcurl and the TLS, Kerberos and LDAP stacks it brings)
// are loaded when a request is first made, not at start.
TEST(StartUp, ServingLoadsNoLibraryOfOutgoingRequests) {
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
}

}  // namespace
