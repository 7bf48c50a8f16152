// Installation sync: the configuration routine and the write guard, Tailscale discovery and the
// address checks, the status commands, the host's routes, and the client's pull against a host
// served on this machine's loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "after_commit.h"
#include "eventually.h"
#include "fake_tailscale.h"
#include "store/document_numbers.h"
#include "store/lan_sync_config.h"
#include "store/registered_sync.h"
#include "support/curl_library.h"
#include "support/time.h"
#include "sync/background.h"
#include "sync/client_pull.h"
#include "sync/counters_told.h"
#include "sync/errors.h"
#include "sync/host_routes.h"
#include "sync/http_client.h"
#include "sync/http_server.h"
#include "sync/tailscale.h"
#include "sync/wire.h"
#include "test_app.h"

using kalvix::testing::FakeTailscale;
using kalvix::testing::Json;
using kalvix::testing::TestApp;
namespace ls = kalvix::sync;

namespace {

const char* const kGuardText =
    "Registered patients and doctors are managed on the reception host. Refresh LAN sync to "
    "receive changes.";

Json save_config(TestApp& app, const std::string& module, Json host_url = nullptr,
                 Json poll = nullptr) {
  Json input = {{"moduleName", module}};
  if (!host_url.is_null()) input["hostUrl"] = host_url;
  if (!poll.is_null()) input["pollIntervalSeconds"] = poll;
  return app.invoke("save_lan_sync_config", {{"input", input}});
}

std::string save_config_error(TestApp& app, const Json& input) {
  return app.invoke_error("save_lan_sync_config", {{"input", input}});
}

kalvix::db::Row config_row(TestApp& app) {
  return app.pool().acquire()->fetch_one(
      "SELECT module_name, machine_role, host_url, poll_interval_seconds, sync_transport, "
      "last_error, last_sync_at, bind_address, fallback_host_url, shared_token "
      "FROM lan_sync_config WHERE singleton_id = 1");
}

std::int64_t scalar(TestApp& app, const std::string& sql) {
  return app.pool().acquire()->scalar(sql).as_int();
}

void exec(TestApp& app, const std::string& sql) { app.pool().acquire()->execute(sql); }

// A counter's next value; 0 when it has no row.
std::int64_t counter_value(TestApp& app, const std::string& key) {
  auto row = app.pool().acquire()->fetch_optional(
      "SELECT next_value FROM counters WHERE counter_key = ?1", {key});
  return row ? (*row)[0].as_int() : 0;
}

std::string text_of(TestApp& app, const std::string& sql) {
  return app.pool().acquire()->scalar(sql).as_text();
}

void enable(TestApp& app, std::initializer_list<const char*> modules) {
  Json list = Json::array();
  for (const char* m : modules) list.push_back(m);
  app.invoke("setup_installation_modules", {{"modules", list}});
}

std::string identity_error() {
  try {
    ls::tailscale_identity();
  } catch (const ls::SyncError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

// --- configuration and the write guard --------------------------------------------------------

TEST(LanSyncConfig, AModuleIsNormalisedAndAClientKeepsItsHostUrl) {
  FakeTailscale tailscale;
  TestApp app;
  tailscale.running();
  enable(app, {"pharmacy"});
  Json status = save_config(app, "  Pharmacy ", " http://100.64.0.7:47831/// ", 90);
  EXPECT_EQ(status["moduleName"], "pharmacy");
  EXPECT_EQ(status["machineRole"], "client");
  EXPECT_EQ(status["hostUrl"], "http://100.64.0.7:47831");
  EXPECT_EQ(status["pollIntervalSeconds"], 90);
  EXPECT_EQ(status["syncTransport"], "tailscale");
  EXPECT_EQ(status["configured"], true);
  EXPECT_EQ(status["endpoint"], "http://100.64.0.7:47831");
  EXPECT_EQ(status["tailscaleUrl"], "http://100.101.102.103:47831");
  // Every key of the status, in the order the settings page reads them.
  std::vector<std::string> keys;
  for (auto& [k, v] : status.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "moduleName", "machineRole", "bindAddress", "hostUrl", "fallbackHostUrl",
                      "syncTransport", "pollIntervalSeconds", "lastSyncAt", "lastError",
                      "configured", "endpoint", "tailscaleConnected", "tailscaleInstalled",
                      "tailscaleUrl", "patientCursor", "doctorCursor"}));
}

TEST(LanSyncConfig, RefusalsWriteNothing) {
  FakeTailscale tailscale;  // no `tailscale` at all unless a case installs one
  TestApp app;
  enable(app, {"reception", "pharmacy", "lab"});
  struct Case {
    Json input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"moduleName", "admin"}}, "Module must be reception, pharmacy, or lab"},
      {{{"moduleName", "lab"}, {"hostUrl", "   "}}, "Enter the Reception Tailscale URL"},
      {{{"moduleName", "pharmacy"}}, "Enter the Reception Tailscale URL"},
      // The address is checked before Tailscale is asked (which is missing here).
      {{{"moduleName", "reception"}, {"hostUrl", "100.64.0.7:47831"}}, "Enter a valid host URL"},
      {{{"moduleName", "reception"}, {"hostUrl", "https://100.64.0.7"}},
       "LAN sync host URL must start with http://"},
      {{{"moduleName", "lab"}, {"hostUrl", "http://192.168.1.10:47831"}},
       "Use this computer's Tailscale IP or MagicDNS URL"},
      {{{"moduleName", "reception"}},
       "Tailscale is required and must be connected (No such file or directory)"},
      {{{"moduleName", "reports"}}, "The 'reports' module isn't enabled on this installation."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(save_config_error(app, c.input), c.error) << c.input.dump();
    EXPECT_EQ(config_row(app)[1].as_text(), "unconfigured") << c.input.dump();
  }
  // A fractional interval is refused by the argument reader, before anything runs.
  EXPECT_EQ(save_config_error(app, {{"moduleName", "lab"}, {"pollIntervalSeconds", 90.5}}),
            "invalid args `input` for command `save_lan_sync_config`: invalid type: floating "
            "point `90.5`, expected i64");
}

TEST(LanSyncConfig, PollIntervalsAndWhatAReconfigurationClears) {
  TestApp app;
  enable(app, {"reports"});
  const std::vector<std::pair<Json, std::int64_t>> cases = {
      {0, 30}, {30, 30}, {-5, 30}, {31, 31}, {nullptr, 60}, {86400, 86400}};
  for (const auto& [sent, stored] : cases) {
    app.pool().acquire()->execute(
        "UPDATE lan_sync_config SET last_error = 'old', bind_address = '10.0.0.1', "
        "fallback_host_url = 'http://x', shared_token = 'secret', "
        "last_sync_at = '2026-01-01T00:00:00.000Z'");
    Json status = save_config(app, "REPORTS", nullptr, sent);
    EXPECT_EQ(status["pollIntervalSeconds"], stored) << sent;
    EXPECT_EQ(status["configured"], false);  // a reports client without a host address
    auto row = config_row(app);
    EXPECT_EQ(row[0].as_text(), "reports");
    EXPECT_EQ(row[1].as_text(), "client");
    EXPECT_TRUE(row[2].is_null());
    EXPECT_TRUE(row[5].is_null());
    EXPECT_EQ(row[6].as_text(), "2026-01-01T00:00:00.000Z");
    EXPECT_TRUE(row[7].is_null());
    EXPECT_TRUE(row[8].is_null());
    EXPECT_TRUE(row[9].is_null());
  }
}

TEST(LanSyncConfig, TheGuardFollowsTheRole) {
  FakeTailscale tailscale;
  TestApp app;
  tailscale.running();
  enable(app, {"reception", "lab"});
  Json args = {{"id", nullptr}, {"name", "Asha"}, {"phone", "98480"}};
  app.invoke("save_patient", args);  // unconfigured: allowed

  save_config(app, "lab", "http://kalvix-reception.tail0a1b2c.ts.net:47831");
  EXPECT_EQ(app.invoke_error("save_patient", args), kGuardText);
  EXPECT_EQ(
      app.invoke_error("save_doctor",
                       {{"id", nullptr}, {"name", "Dr Rao"}, {"registrationNumber", "KMC-1"}}),
      kGuardText);
  EXPECT_EQ(app.invoke_error("save_speciality_lookup", {{"name", "Cardiology"}}), kGuardText);

  save_config(app, "reception");
  app.invoke("save_patient", args);  // the host writes
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), 2);
}

// --- Tailscale discovery and the address checks ---------------------------------------------

TEST(Tailscale, TheIdentityIsTheFirstTailnetIpv4Address) {
  FakeTailscale tailscale;
  tailscale.running(R"(["fd7a:115c:a1e0::53", "100.101.102.103", "100.64.0.9"])", "front-desk");
  ls::TailscaleIdentity id = ls::tailscale_identity();
  EXPECT_EQ(id.ipv4, "100.101.102.103");
  EXPECT_EQ(id.host_name, "front-desk");
  EXPECT_EQ(ls::local_machine_name(), "front-desk");
  EXPECT_TRUE(ls::tailscale_binary_present());
}

TEST(Tailscale, EachFailureHasItsMessage) {
  FakeTailscale tailscale;
  const char* unreadable = "Tailscale is installed but did not return its network status";
  struct Case {
    std::string script;  // empty: `status` prints the JSON below
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", R"({"BackendState":"Running","Self":{"TailscaleIPs":["100.128.0.1","10.0.0.5"]}})",
       "Tailscale is not connected to a Tailnet"},
      {"", R"({"BackendState":"Stopped","Self":{"TailscaleIPs":[]}})",
       "Tailscale is not connected (state: Stopped)"},
      {"", R"({"BackendState":"Running"})", unreadable},
      {"", R"({"BackendState":"Running","Self":{"TailscaleIPs":null}})", unreadable},
      {"", "Tailscale is starting...", unreadable},
      {"echo 'failed to connect to local tailscaled' >&2; exit 1", "",
       "Tailscale is required and must be connected (failed to connect to local tailscaled)"},
      {"exit 3", "", "Tailscale is required and must be connected (not installed)"},
  };
  for (const Case& c : cases) {
    if (c.script.empty()) {
      tailscale.status(c.json);
    } else {
      tailscale.script(c.script);
    }
    EXPECT_EQ(identity_error(), c.error) << c.script << c.json;
  }
  tailscale.remove();
  EXPECT_EQ(identity_error(),
            "Tailscale is required and must be connected (No such file or directory)");
  EXPECT_FALSE(ls::tailscale_binary_present());
  // Without Tailscale the machine is named by the operating system.
  auto system = ls::system_hostname();
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(ls::local_machine_name(), *system);
}

TEST(Tailscale, AClientThatDoesNotAnswerIsKilledAtTheTimeLimit) {
  FakeTailscale tailscale;
  auto pid_file = tailscale.dir() / "child.pid";
  // The script starts a child of its own and waits for it: both must go.
  tailscale.script("/bin/sleep 60 & echo $! > '" + pid_file.string() + "'; wait");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(identity_error(),
            "Tailscale is required and must be connected (Tailscale did not answer within 4 "
            "seconds)");
  auto took = std::chrono::steady_clock::now() - started;
  // At the 4 s limit, not after the client's minute of silence, on a busy machine too.
  EXPECT_GE(took, std::chrono::seconds(4));
  EXPECT_LT(took, std::chrono::seconds(12));
  pid_t child = 0;
  std::ifstream(pid_file) >> child;
  ASSERT_GT(child, 0);
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    gone = !stat || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the Tailscale client's child process is still running";
}

TEST(Tailscale, HostUrlChecks) {
  struct Case {
    std::string url;
    std::string normalised_or_error;
  };
  const std::vector<Case> cases = {
      {"  http://100.64.0.7:47831///  ", "http://100.64.0.7:47831"},
      {"HTTP://Reception.Tail0A1B2C.TS.NET:47831", "HTTP://Reception.Tail0A1B2C.TS.NET:47831"},
      {"http://100.101.102.103.:47831", "http://100.101.102.103.:47831"},
      {"http://100.64.0.7", "http://100.64.0.7"},
      {"http://127.0.0.1:47831", "Use this computer's Tailscale IP or MagicDNS URL"},
      {"http://100.128.0.1:47831", "Use this computer's Tailscale IP or MagicDNS URL"},
      {"http://192.168.1.10:47831", "Use this computer's Tailscale IP or MagicDNS URL"},
      {"http://ts.net:47831", "Use this computer's Tailscale IP or MagicDNS URL"},
      {"http://reception:47831", "Use this computer's Tailscale IP or MagicDNS URL"},
      {"http://[fd7a:115c:a1e0::1]:47831", "Use this computer's Tailscale IP or MagicDNS URL"},
      {"https://100.64.0.7:47831", "LAN sync host URL must start with http://"},
      {"reception:47831", "LAN sync host URL must start with http://"},
      {"100.64.0.7:47831", "Enter a valid host URL"},
      {"http://", "Enter a valid host URL"},
      {"http://100.64.0.7:99999", "Enter a valid host URL"},
      {"http://bad host.ts.net", "Enter a valid host URL"},
      {"", "Enter a valid host URL"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = ls::validate_tailscale_url(c.url);
    } catch (const ls::SyncError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.normalised_or_error) << c.url;
  }
  EXPECT_TRUE(ls::is_tailnet_peer("100.64.0.1"));
  EXPECT_TRUE(ls::is_tailnet_peer("100.127.255.255"));
  EXPECT_TRUE(ls::is_tailnet_peer("fd7a:115c:a1e0:ab12::1"));
  EXPECT_TRUE(ls::is_tailnet_peer("::ffff:100.100.1.1"));
  EXPECT_FALSE(ls::is_tailnet_peer("100.128.0.1"));
  EXPECT_FALSE(ls::is_tailnet_peer("127.0.0.1"));
  EXPECT_FALSE(ls::is_tailnet_peer("fd7a:115c:a1e1::1"));
  EXPECT_TRUE(ls::is_tailnet_host_header("100.101.102.103:47831"));
  EXPECT_TRUE(ls::is_tailnet_host_header("Reception.tail0a1b2c.ts.net."));
  EXPECT_FALSE(ls::is_tailnet_host_header("evil.example:47831"));
  EXPECT_FALSE(ls::is_tailnet_host_header(""));
}

// --- the status and the other commands -------------------------------------------------------

TEST(LanSyncStatus, AHostIsConfiguredOnlyWhileTailscaleIsConnected) {
  FakeTailscale tailscale;
  TestApp app;
  tailscale.running();
  enable(app, {"reception"});
  Json status = save_config(app, "reception", "http://100.64.0.9:47831");
  EXPECT_EQ(status["machineRole"], "host");
  EXPECT_EQ(status["hostUrl"], "http://100.64.0.9:47831");  // validated and stored for a host too
  EXPECT_EQ(status["configured"], true);
  EXPECT_EQ(status["endpoint"], "http://100.101.102.103:47831");
  EXPECT_EQ(status["tailscaleConnected"], true);
  // This machine has no such address: the host's server could not start, and says so.
  EXPECT_EQ(status["lastError"],
            "Could not start LAN sync on 100.101.102.103:47831: Cannot assign requested address");

  tailscale.status(R"({"BackendState":"Stopped","Self":{"TailscaleIPs":[]}})");
  status = app.invoke("get_lan_sync_status");
  EXPECT_EQ(status["configured"], false);
  EXPECT_EQ(status["endpoint"], nullptr);
  EXPECT_EQ(status["tailscaleUrl"], nullptr);
  EXPECT_EQ(status["tailscaleInstalled"], true);
  tailscale.remove();
  EXPECT_EQ(app.invoke("get_lan_sync_status")["tailscaleInstalled"], false);
}

TEST(LanSyncStatus, AClientWithAnAddressIsConfiguredEvenWithTailscaleStopped) {
  FakeTailscale tailscale;
  TestApp app;
  tailscale.running();
  enable(app, {"lab"});
  save_config(app, "lab", "http://100.64.0.7:47831");
  tailscale.status(R"({"BackendState":"Stopped","Self":{"TailscaleIPs":[]}})");
  Json status = app.invoke("get_lan_sync_status");
  EXPECT_EQ(status["configured"], true);
  EXPECT_EQ(status["endpoint"], "http://100.64.0.7:47831");
  EXPECT_EQ(status["tailscaleConnected"], false);
  EXPECT_EQ(status["patientCursor"], "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(status["doctorCursor"], "1970-01-01T00:00:00.000Z");
}

TEST(LanSyncStatus, PullingOnTheHostAndInstallingTailscaleAreRefused) {
  FakeTailscale tailscale;
  TestApp app;
  tailscale.running();
  enable(app, {"reception"});
  save_config(app, "reception");
  app.pool().acquire()->execute(
      "UPDATE lan_sync_config SET last_sync_at = '2026-01-01T00:00:00.000Z'");
  EXPECT_EQ(app.invoke_error("sync_lan_now"), "This computer is not configured as a sync client");
  auto row = config_row(app);
  EXPECT_EQ(row[5].as_text(), "This computer is not configured as a sync client");
  EXPECT_EQ(row[6].as_text(), "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(app.invoke_error("install_tailscale"),
            "Bundled Tailscale installation is only available on Windows. Download it from "
            "https://tailscale.com/download.");
}

// --- the host's routes -------------------------------------------------------------------------

namespace {

Json patients_answer(TestApp& host, std::optional<std::string> since = std::nullopt) {
  ls::RouteAnswer a = ls::serve_patients(host.pool(), since);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "application/json");
  return Json::parse(a.body);
}

std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["name"].get<std::string>());
  return out;
}

void insert_patient(TestApp& app, const std::string& id, const std::string& name,
                    const std::string& created_at, const char* record_type = "registered",
                    std::optional<std::string> mrn = std::nullopt) {
  app.pool().acquire()->execute(
      "INSERT INTO patients (id, mrn, name, legal_name, phone, created_at, record_type) "
      "VALUES (?1, ?2, ?3, ?3, '1', ?4, ?5)",
      {id, mrn, name, created_at, record_type});
}

}  // namespace

TEST(HostRoutes, TheChangeWindowIsOpenBelowAndClosedAbove) {
  TestApp host;
  // Rows that keep the change times given here, as rows copied from another computer keep
  // theirs: the change clock draws none while the suppression row is there.
  host.pool().acquire()->execute("INSERT INTO sync_write_suppression (id) VALUES (1)");
  insert_patient(host, "b", "Second at ten", "2026-03-01T10:00:00.000Z");
  insert_patient(host, "a", "First at ten", "2026-03-01T10:00:00.000Z");
  insert_patient(host, "c", "Earlier", "2026-03-01T09:00:00.000Z");
  insert_patient(host, "w", "Walk-in", "2026-03-01T08:00:00.000Z", "walkin");
  host.pool().acquire()->execute(
      "UPDATE patients SET updated_at = '2026-03-01T10:00:00.001Z', age = 40 WHERE id = 'c'");
  host.pool().acquire()->execute("DELETE FROM sync_write_suppression");

  Json all = patients_answer(host);
  EXPECT_EQ(names(all["patients"]),
            (std::vector<std::string>{"First at ten", "Second at ten", "Earlier"}));
  ASSERT_TRUE(kalvix::support::parse_iso(all["syncThrough"].get<std::string>()).has_value());
  // A row never edited carries null for what it lacks, in the wire's key order.
  EXPECT_EQ(all["patients"][0].dump(),
            R"({"id":"a","mrn":null,"name":"First at ten","legalName":"First at ten",)"
            R"("phone":"1","abhaId":null,"age":null,"sex":null,"address":null,)"
            R"("createdAt":"2026-03-01T10:00:00.000Z","updatedAt":null})");

  // Changed exactly at `since`: not sent again; a millisecond later: sent.
  EXPECT_EQ(names(patients_answer(host, "2026-03-01T10:00:00.000Z")["patients"]),
            (std::vector<std::string>{"Earlier"}));
  EXPECT_EQ(patients_answer(host, "2026-03-01T10:00:00.001Z")["patients"], Json::array());

  ls::RouteAnswer doctors = ls::serve_doctors(host.pool(), "2099-01-01T00:00:00.000Z");
  host.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  host.invoke("save_speciality_lookup", {{"name", "ENT"}});
  doctors = ls::serve_doctors(host.pool(), "2099-01-01T00:00:00.000Z");
  Json d = Json::parse(doctors.body);
  std::vector<std::string> keys;
  for (auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"syncThrough", "specialities", "designations",
                                            "medicalCouncils", "doctors", "historyId"}));
  EXPECT_EQ(d["historyId"], text_of(host, "SELECT history_id FROM installation_history"));
  EXPECT_EQ(names(d["specialities"]), (std::vector<std::string>{"Cardiology", "ENT"}));
  EXPECT_EQ(d["doctors"], Json::array());

  EXPECT_EQ(ls::health_answer().body, R"({"ok":true,"service":"kalvix-lite-lan-sync"})");

  host.pool().acquire()->execute("DROP TABLE medical_councils");
  ls::RouteAnswer failed = ls::serve_doctors(host.pool(), std::nullopt);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Sync query failed");
}

TEST(HostRoutes, TheServerRefusesAPeerOutsideTheTailnetBeforeReadingIt) {
  TestApp host;
  ls::SyncServer server;
  std::atomic<int> handled{0};
  ls::add_host_routes(server, host.app().state().pool());
  server.router().set_logger([&](const httplib::Request&, const httplib::Response&) { handled++; });
  ASSERT_EQ(server.bind("127.0.0.1", 0), "");
  std::thread serving([&] { server.serve(); });
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "Forbidden");
  EXPECT_EQ(handled, 0);
  server.shutdown();
  serving.join();
  // The port is free again once the server has stopped.
  ls::SyncServer again;
  EXPECT_EQ(again.bind("127.0.0.1", server.port()), "");
}

namespace {

// The threads of this process right now.
std::size_t threads_running() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

}  // namespace

// Every thread the server starts to answer a connection is its own: when serve() returns, none
// runs on, not even one still answering a peer that keeps its connection open.
TEST(HostRoutes, TheServerHasEndedEveryThreadItStartedWhenItReturns) {
  TestApp host;
  ls::SyncServer server;
  ls::add_host_routes(server, host.app().state().pool());
  ASSERT_EQ(server.bind("127.0.0.1", 0), "");
  const std::size_t before = threads_running();
  std::thread serving([&] { server.serve(); });
  // Peers outside the Tailnet, each answered 403 on a thread of its own, which then waits for the
  // peer to close; these never do.
  std::vector<int> peers;
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buf[64] = {};
    ASSERT_GT(::recv(fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_EQ(std::string(buf).substr(0, 12), "HTTP/1.1 403");
    peers.push_back(fd);
  }
  server.shutdown();
  serving.join();
  EXPECT_EQ(threads_running(), before);
  for (int fd : peers) ::close(fd);
}

// --- the client's pull ---------------------------------------------------------------------------

namespace {

// The host's routes served without the Tailnet checks, on this machine's loopback, so that the
// pull can be driven in-process; a route can be replaced by a handler of the test's own.
class LoopbackHost {
 public:
  explicit LoopbackHost(TestApp& host) : pool_(host.app().state().pool()) {
    server_.Get("/sync/patients", [this](const httplib::Request& req, httplib::Response& res) {
      route("/sync/patients", req, res);
    });
    server_.Get("/sync/doctors", [this](const httplib::Request& req, httplib::Response& res) {
      route("/sync/doctors", req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop has started: a test that ends quickly on a busy
    // machine would otherwise wait forever in the join.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackHost() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void replace(const std::string& path, httplib::Server::Handler handler) {
    std::lock_guard lock(mu_);
    overrides_[path] = std::move(handler);
  }
  std::vector<std::string> since_sent(const std::string& path) {
    std::lock_guard lock(mu_);
    return since_[path];
  }
  // The counters each request of the route told the host (the `counter` parameters).
  std::vector<std::vector<std::string>> counters_sent(const std::string& path) {
    std::lock_guard lock(mu_);
    return held_[path];
  }

 private:
  void route(const std::string& path, const httplib::Request& req, httplib::Response& res) {
    httplib::Server::Handler handler;
    {
      std::lock_guard lock(mu_);
      since_[path].push_back(req.get_param_value("since"));
      held_[path].push_back(ls::counters_told(req).counters);
      if (overrides_.count(path)) handler = overrides_[path];
    }
    if (handler) return handler(req, res);
    std::optional<std::string> since;
    if (req.has_param("since")) since = req.get_param_value("since");
    ls::RouteAnswer a = path == "/sync/patients"
                            ? ls::serve_patients(*pool_, since, ls::counters_told(req))
                            : ls::serve_doctors(*pool_, since);
    res.status = a.status;
    res.set_content(a.body, a.content_type.c_str());
  }

  kalvix::db::PoolPtr pool_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, httplib::Server::Handler> overrides_;
  std::map<std::string, std::vector<std::string>> since_;
  std::map<std::string, std::vector<std::vector<std::string>>> held_;
};

std::string pull_error(TestApp& client, const std::string& url) {
  try {
    ls::sync_from_host(client.pool(), url);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(pulled)";
}

std::string cursor(TestApp& app, const char* entity) {
  return text_of(app, std::string("SELECT last_pulled_at FROM lan_sync_cursors WHERE "
                                  "entity_name = '") +
                          entity + "'");
}

std::string form_encoded(const std::string& instant) {
  std::string out;
  for (char c : instant) out += c == ':' ? std::string("%3A") : std::string(1, c);
  return out;
}

Json register_doctor(TestApp& host, const std::string& name, Json speciality_id = nullptr) {
  return host.invoke("save_doctor", {{"id", nullptr},
                                     {"name", name},
                                     {"registrationNumber", "KMC-" + name},
                                     {"specialityId", speciality_id}});
}

}  // namespace

TEST(LanSyncPull, ThePullCopiesRegisteredDataWithoutAuditingItAndMovesTheCursors) {
  TestApp host;
  TestApp client;
  Json asha = host.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}});
  Json ravi =
      host.invoke("save_patient",
                  {{"id", nullptr}, {"name", "Ravi"}, {"phone", "2"}, {"age", 41}, {"sex", "M"}});
  insert_patient(host, "walkin-1", "Walk-in on the host", kalvix::support::now_iso(), "walkin");
  Json cardio = host.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  register_doctor(host, "Dr Mehta", cardio["id"]);
  // The client happens to hold a walk-in under Ravi's id: it stays as it is.
  insert_patient(client, ravi["id"].get<std::string>(), "Local walk-in", "2026-01-01T00:00:00.000Z",
                 "walkin");
  std::int64_t audit_before = scalar(client, "SELECT count(*) FROM audit_events");

  LoopbackHost loopback(host);
  EXPECT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(text_of(client,
                    "SELECT mrn || ' ' || name || ' ' || record_type FROM patients "
                    "WHERE id = '" +
                        asha["id"].get<std::string>() + "'"),
            asha["mrn"].get<std::string>() + " Asha registered");
  EXPECT_EQ(text_of(client, "SELECT name || ' ' || record_type FROM patients WHERE id = '" +
                                ravi["id"].get<std::string>() + "'"),
            "Local walk-in walkin");
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE name LIKE 'Walk-in on%'"), 0);
  EXPECT_EQ(text_of(client,
                    "SELECT s.name FROM doctors d JOIN doctor_specialities s "
                    "ON s.id = d.speciality_id WHERE d.name = 'Dr Mehta'"),
            "Cardiology");
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM audit_events"), audit_before);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM sync_write_suppression"), 0);
  EXPECT_NE(cursor(client, "patients"), "1970-01-01T00:00:00.000Z");
  EXPECT_NE(cursor(client, "doctors"), "1970-01-01T00:00:00.000Z");
  // The pulled data is searchable like local data.
  Json found = client.invoke("list_patients", {{"search", "Asha"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(loopback.since_sent("/sync/patients"),
            (std::vector<std::string>{"1970-01-01T00:00:00.000Z"}));
}

TEST(LanSyncPull, EachPullReadsAgainALittleBehindItsCursor) {
  TestApp host;
  TestApp client;
  Json asha = host.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}});
  LoopbackHost loopback(host);
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  std::string first_cursor = cursor(client, "patients");

  // An edit on the host arrives with the next pull; so does a row whose change time lies just
  // behind the window already read (it committed late).
  host.invoke("save_patient", {{"id", asha["id"]}, {"name", "Asha Kumari"}, {"phone", "1"}});
  auto late = *kalvix::support::parse_iso(first_cursor) - std::chrono::seconds(30);
  insert_patient(host, "late-1", "Committed late", kalvix::support::format_iso(late), "registered",
                 "LATE-1");
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(text_of(client,
                    "SELECT name FROM patients WHERE id = '" + asha["id"].get<std::string>() + "'"),
            "Asha Kumari");
  EXPECT_EQ(text_of(client, "SELECT name FROM patients WHERE id = 'late-1'"), "Committed late");
  auto sent = loopback.since_sent("/sync/patients");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], ls::since_with_overlap(first_cursor));
  EXPECT_EQ(*kalvix::support::parse_iso(first_cursor) - *kalvix::support::parse_iso(sent[1]),
            std::chrono::seconds(120));
  EXPECT_EQ(ls::since_with_overlap("1970-01-01T00:01:00.000Z"), "1970-01-01T00:00:00.000Z");
  // A cursor that is no time (an older build kept what a broken answer said) reads everything
  // again: sent as it is, it would ask for a window after which nothing ever comes.
  EXPECT_EQ(ls::since_with_overlap("not a time"), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(ls::since_with_overlap("2263-01-01T00:00:00.000Z"), "1970-01-01T00:00:00.000Z");
}

// The host's change clock never goes back, so a `syncThrough` before the client's cursor comes
// from a host that went back: here the reception's data moved to another computer, after the
// first ran a day ahead. What that one holds from before the cursor was never sent, so the
// client reads everything again from the start at once, in the same pull.
TEST(LanSyncPull, AHostWhoseChangeTimesWentBackIsReadAgainFromTheStartAtOnce) {
  TestApp first;
  TestApp moved;
  TestApp client;
  const auto day_ahead = std::chrono::time_point_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now() + std::chrono::hours(24));
  first.pool().acquire()->execute(
      "INSERT INTO counters (counter_key, next_value) VALUES ('change_clock', ?1)",
      {static_cast<std::int64_t>(day_ahead.time_since_epoch().count())});
  first.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}});
  {
    LoopbackHost host(first);
    ASSERT_EQ(pull_error(client, host.url()), "(pulled)");
  }
  const std::string cursor_before = cursor(client, "patients");
  EXPECT_GT(cursor_before, kalvix::support::format_iso(day_ahead - std::chrono::minutes(1)));

  insert_patient(
      moved, "moved-1", "Registered An Hour Ago",
      kalvix::support::format_iso(std::chrono::system_clock::now() - std::chrono::hours(1)),
      "registered", "P-000002");
  LoopbackHost host(moved);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(pull_error(client, host.url()), "(pulled)");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("reading everything again from the start"), std::string::npos) << err;
  EXPECT_EQ(text_of(client, "SELECT name FROM patients WHERE id = 'moved-1'"),
            "Registered An Hour Ago");
  for (const char* route : {"/sync/patients", "/sync/doctors"}) {
    SCOPED_TRACE(route);
    const std::vector<std::string> sent = host.since_sent(route);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], "1970-01-01T00:00:00.000Z");
  }
  const std::string cursor_now = cursor(client, "patients");
  EXPECT_LT(cursor_now, cursor_before);
  EXPECT_LT(cursor(client, "doctors"), cursor_before);
  // From then on the pulls go on from there.
  ASSERT_EQ(pull_error(client, host.url()), "(pulled)");
  EXPECT_EQ(host.since_sent("/sync/patients").back(), ls::since_with_overlap(cursor_now));
  EXPECT_EQ(host.since_sent("/sync/patients").size(), 3u);
}

// An answer whose `syncThrough` is no time this computer can keep is refused whole: kept as the
// cursor, it would be sent back as a `since` after which no window ever comes, and the rows
// changed before the next answer's end would never arrive. Nothing of it is applied, the cursor
// stays, and the pull says why; the real host's next answer brings everything.
TEST(LanSyncPull, AnAnswerWhoseSyncThroughIsNotATimeIsRefusedAndChangesNothing) {
  TestApp host;
  TestApp client;
  Json asha = host.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}});
  Json cardio = host.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  register_doctor(host, "Dr Mehta", cardio["id"]);
  LoopbackHost loopback(host);

  const char* const not_times[] = {
      "garbage",
      "",
      "2026-12-20T10:00:00Z",           // no milliseconds
      "2026-12-20 10:00:00.000Z",       // no T
      "2026-12-20T10:00:00.000+05:30",  // not UTC
      "2026-02-30T10:00:00.000Z",       // a day February does not have
      "2026-12-20T24:00:00.000Z",       // an hour no day has
      "2026-12-31T23:59:60.000Z",       // a second no minute has here
      "2263-01-01T00:00:00.000Z",       // beyond the years the clock can hold
      "9999-12-31T23:59:59.999Z",
  };
  for (const char* route : {"/sync/patients", "/sync/doctors"}) {
    for (const char* bad : not_times) {
      SCOPED_TRACE(std::string(route) + " " + bad);
      const std::string patients_cursor = cursor(client, "patients");
      const std::string doctors_cursor = cursor(client, "doctors");
      loopback.replace(route, [&, route, bad](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> since;
        if (req.has_param("since")) since = req.get_param_value("since");
        ls::RouteAnswer a = std::string(route) == "/sync/patients"
                                ? ls::serve_patients(host.pool(), since)
                                : ls::serve_doctors(host.pool(), since);
        Json answer = Json::parse(a.body);
        answer["syncThrough"] = bad;
        res.set_content(answer.dump(), "application/json");
      });
      const std::string what = std::string(route) == "/sync/patients" ? "patient" : "doctor";
      EXPECT_EQ(pull_error(client, loopback.url()), "Invalid " + what +
                                                        " sync response: its syncThrough \"" + bad +
                                                        "\" is not a time this computer can keep");
      if (what == "patient") {
        EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients"), 0);
        EXPECT_EQ(cursor(client, "patients"), patients_cursor);
      } else {
        EXPECT_EQ(scalar(client, "SELECT count(*) FROM doctors"), 0);
        EXPECT_EQ(scalar(client, "SELECT count(*) FROM doctor_specialities"), 0);
      }
      EXPECT_EQ(cursor(client, "doctors"), doctors_cursor);
      loopback.replace(route, nullptr);
    }
    if (std::string(route) == "/sync/patients") {
      // The doctors' case needs the patients phase through.
      ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
      ASSERT_EQ(scalar(client, "SELECT count(*) FROM doctors"), 1);
      client.pool().acquire()->exec_script(
          "DELETE FROM doctors; DELETE FROM doctor_specialities;"
          "UPDATE lan_sync_cursors SET last_pulled_at = '1970-01-01T00:00:00.000Z' "
          "WHERE entity_name = 'doctors'");
    }
  }
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(text_of(client,
                    "SELECT name FROM patients WHERE id = '" + asha["id"].get<std::string>() + "'"),
            "Asha");
  EXPECT_EQ(text_of(client, "SELECT name FROM doctors"), "Dr Mehta");
  EXPECT_TRUE(kalvix::support::parse_iso(cursor(client, "doctors")).has_value());
}

// A client that kept what a broken answer said as its cursor (an older build did) reads the
// host again from the start, so the rows the broken answer passed over arrive.
TEST(LanSyncPull, ACursorThatIsNoTimeIsReadFromTheStart) {
  TestApp host;
  TestApp client;
  insert_patient(host, "old-1", "Registered Long Ago", "2026-01-05T09:00:00.000Z", "registered",
                 "P-000001");
  client.pool().acquire()->execute(
      "UPDATE lan_sync_cursors SET last_pulled_at = 'garbage' WHERE entity_name = 'patients'");
  LoopbackHost loopback(host);
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(loopback.since_sent("/sync/patients"),
            (std::vector<std::string>{"1970-01-01T00:00:00.000Z"}));
  EXPECT_EQ(text_of(client, "SELECT name FROM patients WHERE id = 'old-1'"), "Registered Long Ago");
}

namespace {

// Answers the first request of a route (the slow program's) with the answer built then, but
// only once `release` is called; every later request at once (the fast program's).
struct FetchedEarlyAppliedLate {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  int requests = 0;

  void serve(LoopbackHost& loopback, const std::string& route, Json older, Json newer) {
    loopback.replace(route, [this, older, newer](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu);
      if (++requests == 1) {
        // Bounded, so that a test failing before it releases still ends.
        cv.wait_for(lock, std::chrono::minutes(2), [this] { return released; });
        res.set_content(older.dump(), "application/json");
      } else {
        res.set_content(newer.dump(), "application/json");
      }
    });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

Json synced_patient(const std::string& name, const std::string& updated_at) {
  return {{"id", "asha"},           {"mrn", "P-000001"}, {"name", name},
          {"legalName", name},      {"phone", "98480"},  {"createdAt", "2026-12-01T09:00:00.000Z"},
          {"updatedAt", updated_at}};
}

Json synced_doctor(const std::string& registration, const std::string& speciality,
                   const std::string& updated_at) {
  return {{"id", "mehta"},
          {"name", "Dr Mehta"},
          {"registrationNumber", registration},
          {"specialityId", speciality},
          {"createdAt", "2026-12-01T09:00:00.000Z"},
          {"updatedAt", updated_at}};
}

Json doctors_answer(const std::string& through, const std::string& speciality,
                    const std::string& registration, const std::string& updated_at) {
  return {{"syncThrough", through},
          {"specialities", {{{"id", speciality}, {"name", "Cardiology"}}}},
          {"designations", Json::array()},
          {"medicalCouncils", Json::array()},
          {"doctors", {synced_doctor(registration, speciality, updated_at)}}};
}

}  // namespace

// Two programs on one client file each pull: the answer one fetched first comes over a slow
// link and is applied after the other's later answer. The older copies it carries never replace
// the newer ones: a patient or doctor is replaced only by a later change stamp, and a lookup
// entry of the same name under an older id does not take the place of the one a later answer
// brought (the host reset its list in between).
TEST(LanSyncPull, AnAnswerFetchedEarlierButAppliedLaterPutsBackNoOlderCopy) {
  struct Case {
    const char* route;
    Json older;
    Json newer;
    void (*pull)(kalvix::db::Pool&, const std::string&, const std::atomic<bool>*);
    const char* held_sql;
    const char* newer_held;
  };
  const Case cases[] = {
      {"/sync/patients",
       {{"syncThrough", "2026-12-10T10:00:00.000Z"},
        {"patients", {synced_patient("Asha", "2026-12-10T09:00:00.000Z")}}},
       {{"syncThrough", "2026-12-10T11:00:00.000Z"},
        {"patients", {synced_patient("Asha Kumari", "2026-12-10T10:30:00.000Z")}}},
       &ls::pull_patients,
       "SELECT name || ' ' || updated_at FROM patients WHERE id = 'asha'",
       "Asha Kumari 2026-12-10T10:30:00.000Z"},
      {"/sync/doctors",
       doctors_answer("2026-12-10T10:00:00.000Z", "cardio-old", "KMC-1",
                      "2026-12-10T09:00:00.000Z"),
       doctors_answer("2026-12-10T11:00:00.000Z", "cardio-new", "KMC-2",
                      "2026-12-10T10:30:00.000Z"),
       &ls::pull_doctors,
       "SELECT d.registration_number || ' ' || s.id || ' ' || s.name || ' ' || "
       "(SELECT count(*) FROM doctor_specialities) FROM doctors d "
       "JOIN doctor_specialities s ON s.id = d.speciality_id WHERE d.id = 'mehta'",
       "KMC-2 cardio-new Cardiology 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    TestApp client;
    LoopbackHost loopback(client);
    FetchedEarlyAppliedLate link;
    link.serve(loopback, c.route, c.older, c.newer);

    std::string slow_outcome;
    std::thread slow([&] {
      try {
        c.pull(client.pool(), loopback.url(), nullptr);
        slow_outcome = "(pulled)";
      } catch (const std::exception& e) {
        slow_outcome = e.what();
      }
    });
    ASSERT_TRUE(kalvix::testing::eventually([&] {
      std::lock_guard lock(link.mu);
      return link.requests == 1;
    }));
    c.pull(client.pool(), loopback.url(), nullptr);
    EXPECT_EQ(text_of(client, c.held_sql), c.newer_held);
    link.release();
    slow.join();
    EXPECT_EQ(slow_outcome, "(pulled)");
    EXPECT_EQ(text_of(client, c.held_sql), c.newer_held);
    EXPECT_EQ(scalar(client, "SELECT count(*) FROM lan_sync_clashes"), 0);
  }
}

// A copy held with the same change stamp is the same copy: an answer that carries it again with
// other values (which a host never sends) leaves it as it is; a later stamp replaces it.
TEST(LanSyncPull, OnlyALaterChangeStampReplacesTheCopyHeld) {
  TestApp client;
  LoopbackHost loopback(client);
  Json answer = {{"syncThrough", "2026-12-10T11:00:00.000Z"},
                 {"patients", {synced_patient("Asha", "2026-12-10T10:00:00.000Z")}}};
  loopback.replace("/sync/patients", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(answer.dump(), "application/json");
  });
  ls::pull_patients(client.pool(), loopback.url());
  const char* held = "SELECT name || ' ' || updated_at FROM patients WHERE id = 'asha'";
  const struct {
    const char* name;
    const char* stamp;
    const char* held_after;
  } steps[] = {
      {"Asha Same Stamp", "2026-12-10T10:00:00.000Z", "Asha 2026-12-10T10:00:00.000Z"},
      {"Asha Earlier", "2026-12-10T09:59:59.999Z", "Asha 2026-12-10T10:00:00.000Z"},
      {"Asha Later", "2026-12-10T10:00:00.001Z", "Asha Later 2026-12-10T10:00:00.001Z"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    answer["patients"] = Json::array({synced_patient(step.name, step.stamp)});
    ls::pull_patients(client.pool(), loopback.url());
    EXPECT_EQ(text_of(client, held), step.held_after);
  }
}

// The copies a pull holds are replaced by an answer of another history than its cursor's,
// whatever their stamps, the answer read from the start in the same pull: the host was restored,
// reset or replaced, perhaps on a computer whose clock ran behind the old one's, and its changes
// may be stamped before the ones it lost. An older host names no history: an answer ending before
// the cursor shows it went back. Within one history the later stamp wins.
TEST(LanSyncPull, AnAnswerOfAnotherHistoryReplacesTheCopiesHeldWhateverTheirStamps) {
  const auto base = std::chrono::system_clock::now() - std::chrono::hours(24);
  auto at = [&](std::chrono::minutes m) { return kalvix::support::format_iso(base + m); };
  using std::chrono::minutes;
  struct Answer {
    std::optional<std::string> history;  // none: an older build's
    std::string through;
    std::string stamp;
  };
  const struct Case {
    const char* what;
    Answer first;   // the answer the copy held came in
    Answer second;  // the answer of the host as it now is
    const char* held_after;
    std::size_t requests;  // of the route, both pulls
  } cases[] = {
      // Restored on a computer whose clock is behind, and answered after that clock passed the
      // cursor: nothing in the times shows it.
      {"a host of another history, its clock past the cursor",
       {"history-1", at(minutes(120)), at(minutes(90))},
       {"history-2", at(minutes(150)), at(minutes(40))},
       "As It Is",
       3},
      {"an older host restored with its clock behind",
       {std::nullopt, at(minutes(120)), at(minutes(90))},
       {std::nullopt, at(minutes(45)), at(minutes(40))},
       "As It Is",
       3},
      // Within one history the later stamp wins.
      {"the same history, an earlier stamp",
       {"history-1", at(minutes(120)), at(minutes(90))},
       {"history-1", at(minutes(150)), at(minutes(40))},
       "As It Was",
       2},
  };
  for (const Case& c : cases) {
    for (const char* route : {"/sync/patients", "/sync/doctors"}) {
      SCOPED_TRACE(std::string(c.what) + " " + route);
      const bool patients = std::string(route) == "/sync/patients";
      TestApp client;
      LoopbackHost loopback(client);
      Json answer;
      loopback.replace(route, [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer.dump(), "application/json");
      });
      auto serve = [&](const Answer& a, const std::string& name) {
        answer = patients ? Json{{"syncThrough", a.through},
                                 {"patients", {synced_patient(name, a.stamp)}}}
                          : doctors_answer(a.through, "cardio", name, a.stamp);
        if (a.history) answer["historyId"] = *a.history;
      };
      auto pull = [&] {
        if (patients) {
          ls::pull_patients(client.pool(), loopback.url());
        } else {
          ls::pull_doctors(client.pool(), loopback.url());
        }
      };
      const std::string held =
          patients ? "SELECT name || ' ' || updated_at FROM patients WHERE id = 'asha'"
                   : "SELECT registration_number || ' ' || updated_at FROM doctors "
                     "WHERE id = 'mehta'";
      const char* entity = patients ? "patients" : "doctors";
      serve(c.first, "As It Was");
      pull();
      EXPECT_EQ(text_of(client, held), "As It Was " + c.first.stamp);
      serve(c.second, "As It Is");
      pull();
      const Answer& kept = std::string(c.held_after) == "As It Is" ? c.second : c.first;
      EXPECT_EQ(text_of(client, held), std::string(c.held_after) + " " + kept.stamp);
      EXPECT_EQ(cursor(client, entity), c.second.through);
      EXPECT_EQ(text_of(client, std::string("SELECT COALESCE(history_id, '-') FROM "
                                            "lan_sync_cursors WHERE entity_name = '") +
                                    entity + "'"),
                c.second.history.value_or("-"));
      const std::vector<std::string> sent = loopback.since_sent(route);
      ASSERT_EQ(sent.size(), c.requests);
      EXPECT_EQ(sent.back(),
                c.requests == 3 ? ls::kEpochCursor : ls::since_with_overlap(c.first.through));
    }
  }
}

// Two programs on one file pull side by side when the host's history changes. An answer of the
// new history replaces copies whatever their stamps, unless a later answer of that history has
// begun to apply (the other program's, not yet finished), which may have brought a later copy;
// an answer of the history before, applied after one of the new history has begun, writes
// nothing and keeps no cursor, so the next pull reads the new history from the start.
TEST(LanSyncPull, AnAnswerNoLongerCurrentWritesNothingBesideALaterOne) {
  TestApp client;
  LoopbackHost loopback(client);
  Json answer;
  loopback.replace("/sync/patients", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(answer.dump(), "application/json");
  });
  auto serve = [&](const char* history, const char* through, const char* name, const char* stamp) {
    answer = {{"syncThrough", through},
              {"patients", {synced_patient(name, stamp)}},
              {"historyId", history}};
  };
  const char* held = "SELECT name || ' ' || updated_at FROM patients WHERE id = 'asha'";
  auto begun = [&](const char* history, const char* through) {
    client.pool().acquire()->execute(
        "UPDATE lan_sync_cursors SET answer_history = ?1, answer_through = ?2 "
        "WHERE entity_name = 'patients'",
        {history, through});
  };
  serve("old", "2026-12-10T11:00:00.000Z", "Asha As It Was", "2026-12-10T10:30:00.000Z");
  ls::pull_patients(client.pool(), loopback.url());
  EXPECT_EQ(text_of(client,
                    "SELECT answer_history || ' ' || answer_through FROM "
                    "lan_sync_cursors WHERE entity_name = 'patients'"),
            "old 2026-12-10T11:00:00.000Z");

  // The other program began a later answer of the new history: this one's replaces nothing
  // stamped later than its own rows.
  serve("new", "2026-12-10T09:00:00.000Z", "Asha Earlier", "2026-12-10T08:00:00.000Z");
  begun("new", "2026-12-10T09:30:00.000Z");
  ls::pull_patients(client.pool(), loopback.url());
  EXPECT_EQ(text_of(client, held), "Asha As It Was 2026-12-10T10:30:00.000Z");
  EXPECT_EQ(text_of(client,
                    "SELECT answer_through FROM lan_sync_cursors "
                    "WHERE entity_name = 'patients'"),
            "2026-12-10T09:30:00.000Z");

  // With no later answer of its history begun, the same answer replaces the copy.
  client.pool().acquire()->execute(
      "UPDATE lan_sync_cursors SET history_id = 'old', answer_history = 'old' "
      "WHERE entity_name = 'patients'");
  ls::pull_patients(client.pool(), loopback.url());
  EXPECT_EQ(text_of(client, held), "Asha Earlier 2026-12-10T08:00:00.000Z");

  // An answer of a history no longer the latest begun (the other program began one of another)
  // writes nothing, and its cursor is not kept.
  namespace st = kalvix::store;
  auto conn = client.pool().acquire();
  const st::AppliedAnswer stale{"patients", "2026-12-10T12:00:00.000Z", "old", false};
  begun("newer", "2026-12-10T09:00:00.000Z");
  st::upsert_synced_patient(
      *conn,
      ls::patient_from_payload(synced_patient("Asha Stale", "2026-12-10T11:59:00.000Z").dump()),
      stale);
  EXPECT_EQ(text_of(client, held), "Asha Earlier 2026-12-10T08:00:00.000Z");
  EXPECT_FALSE(st::save_sync_cursor(*conn, "patients", stale.through, stale.history, "now"));
  EXPECT_EQ(cursor(client, "patients"), "2026-12-10T09:00:00.000Z");
}

// An answer whose `syncThrough` lies further ahead of this computer's clock than the clocks of
// one clinic differ is no time its host could have given: its rows are applied, but kept as the
// cursor it would be sent back as a `since` after which the host's next windows hold nothing.
// The cursor stays, and the host's next changes arrive with the next pull.
TEST(LanSyncPull, AnAnswerEndingFarAheadOfThisClockIsAppliedWithoutMovingTheCursor) {
  TestApp host;
  TestApp client;
  Json asha = host.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}});
  LoopbackHost loopback(host);
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  const std::string held_cursor = cursor(client, "patients");
  Json ravi = host.invoke("save_patient", {{"id", nullptr}, {"name", "Ravi"}, {"phone", "2"}});

  const auto ahead = std::chrono::system_clock::now() + ls::kClockSpread + std::chrono::hours(1);
  for (const std::string& far :
       {kalvix::support::format_iso(ahead), std::string("2200-01-01T00:00:00.000Z")}) {
    SCOPED_TRACE(far);
    loopback.replace("/sync/patients", [&](const httplib::Request& req, httplib::Response& res) {
      Json a = Json::parse(ls::serve_patients(host.pool(), req.get_param_value("since")).body);
      a["syncThrough"] = far;
      res.set_content(a.dump(), "application/json");
    });
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("LAN sync of patients: the source's syncThrough " + far +
                       " lies ahead of this computer's clock by more than 48 hours; its rows are "
                       "applied and the cursor stays at " +
                       held_cursor),
              std::string::npos)
        << err;
    EXPECT_EQ(text_of(client, "SELECT name FROM patients WHERE id = '" +
                                  ravi["id"].get<std::string>() + "'"),
              "Ravi");
    EXPECT_EQ(cursor(client, "patients"), held_cursor);
  }
  loopback.replace("/sync/patients", nullptr);
  host.invoke("save_patient", {{"id", asha["id"]}, {"name", "Asha Kumari"}, {"phone", "1"}});
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(loopback.since_sent("/sync/patients").back(), ls::since_with_overlap(held_cursor));
  EXPECT_EQ(text_of(client,
                    "SELECT name FROM patients WHERE id = '" + asha["id"].get<std::string>() + "'"),
            "Asha Kumari");
  EXPECT_GT(cursor(client, "patients"), held_cursor);
  // Two days ahead at most is a clock of the clinic's: kept.
  EXPECT_FALSE(
      ls::end_far_ahead("x", held_cursor,
                        kalvix::support::format_iso(std::chrono::system_clock::now() +
                                                    ls::kClockSpread - std::chrono::minutes(1))));
}

// Every answer of patients carries the host's counters; the client keeps the highest value of
// each and tells them back with every pull, and the host raises each counter to what it is told.
// Here the host was replaced by a new computer that restored an older backup (its counters behind
// the old one's), which had imported four patients of its earlier register numbered like its own
// (P-000251 on) and holds an old system's bill numbered like this month's: once the client has
// pulled from it, its next patient is P-000006 and its next bill follows the old host's last one.
// What the client holds itself (the imported patients) is never told.
TEST(LanSyncPull, TheHostHandsOutNoNumberItsClientsHaveSeenItReach) {
  TestApp first;
  TestApp client;
  for (int i = 1; i <= 5; ++i) {
    first.invoke("save_patient",
                 {{"id", nullptr}, {"name", "Before " + std::to_string(i)}, {"phone", "1"}});
  }
  const std::string bill = kalvix::store::next_document_number(first.pool(), "RPN");
  const std::string rpn_key = "RPN-" + bill.substr(4, 4) + bill.substr(9, 2);
  kalvix::store::next_document_number(first.pool(), "RPN");
  {
    LoopbackHost host(first);
    ASSERT_EQ(pull_error(client, host.url()), "(pulled)");
    // The first pull had nothing to tell.
    EXPECT_EQ(host.counters_sent("/sync/patients"), std::vector<std::vector<std::string>>{{}});
  }
  EXPECT_EQ(text_of(client,
                    "SELECT group_concat(counter_key || '=' || next_value, ' ') FROM "
                    "(SELECT * FROM source_counters WHERE source_module = 'reception' "
                    "ORDER BY counter_key)"),
            rpn_key + "=3 patient_mrn=6");

  TestApp replaced;
  for (int i = 1; i <= 2; ++i) {
    replaced.invoke("save_patient",
                    {{"id", nullptr}, {"name", "Kept " + std::to_string(i)}, {"phone", "1"}});
  }
  Json rows = Json::array();
  for (int i = 1; i <= 4; ++i) {
    rows.push_back({{"name", "Register " + std::to_string(i)},
                    {"phone", "98480"},
                    {"mrn", "P-00025" + std::to_string(i)}});
  }
  ASSERT_EQ(replaced.invoke("import_patients_csv", {{"rows", rows}})["imported"], 4);
  LoopbackHost host(replaced);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(pull_error(client, host.url()), "(pulled)");
  std::string err = ::testing::internal::GetCapturedStderr();
  // (Sorted: the series' keys as the counters table sorts them.) Both requests of patients tell
  // them: the answer of another history is read again from the start at once.
  const std::vector<std::string> told = {rpn_key + ":3", "patient_mrn:6"};
  std::vector<std::string> sent = host.counters_sent("/sync/patients").front();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, told);
  EXPECT_EQ(host.counters_sent("/sync/patients").size(), 2u);
  EXPECT_EQ(host.counters_sent("/sync/doctors"), (std::vector<std::vector<std::string>>{{}, {}}));
  EXPECT_NE(err.find("LAN sync: 127.0.0.1 told counter patient_mrn at 6; this computer's next "
                     "number of it is P-000006"),
            std::string::npos)
      << err;
  Json next = replaced.invoke("save_patient", {{"id", nullptr}, {"name", "After"}, {"phone", "1"}});
  EXPECT_EQ(next["mrn"], "P-000006");
  EXPECT_EQ(kalvix::store::next_document_number(replaced.pool(), "RPN"),
            bill.substr(0, bill.size() - 4) + "0003");
  // Told what it has passed already, the counter stays; a reset of local data keeps it.
  ASSERT_EQ(pull_error(client, host.url()), "(pulled)");
  ASSERT_EQ(pull_error(client, host.url()), "(pulled)");
  sent = host.counters_sent("/sync/patients").back();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{rpn_key + ":4", "patient_mrn:7"}));
  replaced.invoke("reset_local_data");
  EXPECT_EQ(
      replaced.invoke("save_patient", {{"id", nullptr}, {"name", "Reset"}, {"phone", "1"}})["mrn"],
      "P-000007");
}

// The counters an answer carries and those a pull tells: each answer carries the host's own
// counters of the series in play (the MRN's; each prefix's months around now and its two latest
// months); a value told raises the counter it names to it, never lowers one, and writes only
// then, with a line naming the peer. A value that is no whole number of one to eighteen digits,
// or a key of no series this program numbers, is ignored with a line; no rule of width: a busy
// month past /9999 is taken. An older build's numbers held raise a counter past a number it lost
// and pass over one it holds itself.
TEST(HostRoutes, EachAnswerCarriesTheCountersAndEachToldValueRaisesOnlyItsOwn) {
  const std::string m = kalvix::store::next_document_number(TestApp().pool(), "PRM").substr(4, 7);
  const std::string month = m.substr(0, 4) + m.substr(5, 2);  // YYYYMM
  TestApp host;
  host.invoke("save_patient", {{"id", nullptr}, {"name", "First"}, {"phone", "1"}});
  kalvix::store::next_document_number(host.pool(), "RPN");
  exec(host,
       "INSERT INTO counters (counter_key, next_value) VALUES ('RPN-201901', 40), "
       "('RPN-201902', 41), ('RPN-201903', 42), ('GRN-203001', 7)");
  Json carried = Json::parse(ls::serve_patients(host.pool(), std::nullopt).body)["counters"];
  EXPECT_EQ(carried.dump(),
            (Json{{"GRN-203001", 7}, {"RPN-201903", 42}, {"RPN-" + month, 2}, {"patient_mrn", 2}})
                .dump());

  const struct Case {
    const char* what;
    std::vector<std::string> counters;  // told
    std::vector<std::string> held;      // an older build's
    const char* key;
    std::int64_t before;
    std::int64_t after;
    std::string line;  // empty: nothing in the log
  } cases[] = {
      {"the MRN raised",
       {"patient_mrn:9"},
       {},
       "patient_mrn",
       2,
       9,
       "told counter patient_mrn at 9; this computer's next number of it is P-000009"},
      {"the MRN behind", {"patient_mrn:1"}, {}, "patient_mrn", 2, 2, ""},
      {"a month's serial past the width",
       {"RPN-" + month + ":10001"},
       {},
       "",
       2,
       10001,
       "told counter RPN-" + month + " at 10001; this computer's next number of it is RPN/" + m +
           "/10001"},
      {"eighteen digits",
       {"patient_mrn:999999999999999999"},
       {},
       "patient_mrn",
       2,
       999999999999999999,
       "told counter patient_mrn at 999999999999999999"},
      {"nineteen digits",
       {"patient_mrn:1234567890123456789"},
       {},
       "patient_mrn",
       2,
       2,
       "told a counter this computer does not keep; ignored: \"patient_mrn:1234567890123456789\""},
      {"not a number",
       {"patient_mrn:12a"},
       {},
       "patient_mrn",
       2,
       2,
       "told a counter this computer does not keep; ignored: \"patient_mrn:12a\""},
      {"a sign",
       {"patient_mrn:+12"},
       {},
       "patient_mrn",
       2,
       2,
       "told a counter this computer does not keep; ignored: \"patient_mrn:+12\""},
      {"zero",
       {"patient_mrn:0"},
       {},
       "patient_mrn",
       2,
       2,
       "told a counter this computer does not keep; ignored: \"patient_mrn:0\""},
      {"no value",
       {"patient_mrn"},
       {},
       "patient_mrn",
       2,
       2,
       "told a counter this computer does not keep; ignored: \"patient_mrn\""},
      {"the change clock",
       {"change_clock:99999999999999"},
       {},
       "patient_mrn",
       2,
       2,
       "told a counter this computer does not keep; ignored: \"change_clock:99999999999999\""},
      {"a prefix of no document",
       {"ABC-" + month + ":5"},
       {},
       "patient_mrn",
       2,
       2,
       "told a counter this computer does not keep; ignored: \"ABC-" + month + ":5\""},
      {"a month 13",
       {"RPN-202613:5"},
       {},
       "RPN-202613",
       0,
       0,
       "told a counter this computer does not keep; ignored: \"RPN-202613:5\""},
      {"an older build's MRN it lost",
       {},
       {"P-000004"},
       "patient_mrn",
       2,
       5,
       "told counter patient_mrn at 5"},
      {"an older build's MRN it holds itself",
       {},
       {"P-000001", "P-000250"},
       "patient_mrn",
       2,
       2,
       "told P-000250, which this computer holds itself; passed over"},
      {"an older build's number of another form",
       {},
       {"OLD-77"},
       "patient_mrn",
       2,
       2,
       "told a number this computer does not hand out; ignored: \"OLD-77\""},
      {"counters and numbers held: the counters count",
       {"patient_mrn:3"},
       {"P-000009"},
       "patient_mrn",
       2,
       3,
       "told counter patient_mrn at 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app;
    app.invoke("save_patient", {{"id", nullptr}, {"name", "First"}, {"phone", "1"}});
    Json rows = Json::array({{{"name", "Old Register"}, {"phone", "98480"}, {"mrn", "P-000250"}}});
    app.invoke("import_patients_csv", {{"rows", rows}});
    kalvix::store::next_document_number(app.pool(), "RPN");
    const std::string key = *c.key ? c.key : "RPN-" + month;
    EXPECT_EQ(counter_value(app, key), c.before);
    ::testing::internal::CaptureStderr();
    ls::RouteAnswer a =
        ls::serve_patients(app.pool(), std::nullopt, {c.counters, c.held, "100.101.1.2"});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(counter_value(app, key), c.after);
    if (c.line.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("LAN sync: 100.101.1.2 " + c.line), std::string::npos) << err;
    }
    if (c.after != c.before) {
      EXPECT_EQ(Json::parse(a.body)["counters"][key], c.after);
    }
  }
}

TEST(LanSyncPull, ClashesAreKeptOutReportedAndAppliedOnceResolved) {
  TestApp host;
  TestApp client;
  enable(client, {"pharmacy"});
  // The host's first two patients take P-000001 and P-000002; the client, used on its own
  // before, holds P-000001 for a patient of its own. Its speciality named like the host's is no
  // clash: the host's entry takes its place.
  host.invoke("save_patient", {{"id", nullptr}, {"name", "Host One"}, {"phone", "1"}});
  host.invoke("save_patient", {{"id", nullptr}, {"name", "Host Two"}, {"phone", "2"}});
  client.invoke("save_patient", {{"id", nullptr}, {"name", "Local One"}, {"phone", "3"}});
  client.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  Json cardio = host.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  host.invoke("save_speciality_lookup", {{"name", "Neurology"}});
  register_doctor(host, "Dr Heart", cardio["id"]);
  register_doctor(host, "Dr General");

  LoopbackHost loopback(host);
  ls::PullOutcome outcome = ls::sync_from_host(client.pool(), loopback.url());
  ls::record_pull_success(client.pool(), outcome);
  // Everything that does not clash is here, the local rows are untouched, and both phases ran.
  EXPECT_EQ(text_of(client, "SELECT name FROM patients WHERE mrn = 'P-000001'"), "Local One");
  EXPECT_EQ(text_of(client, "SELECT name FROM patients WHERE mrn = 'P-000002'"), "Host Two");
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM doctor_specialities WHERE name = 'Neurology'"), 1);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM doctors WHERE name = 'Dr General'"), 1);
  EXPECT_EQ(text_of(client, "SELECT speciality_id FROM doctors WHERE name = 'Dr Heart'"),
            cardio["id"].get<std::string>());
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM doctor_specialities"), 2);
  Json status = client.invoke("get_lan_sync_status");
  EXPECT_EQ(status["lastError"],
            "Not synced because they clash with records kept on this computer: patient MRN "
            "P-000001 (the MRN belongs to another patient on this computer).");
  EXPECT_NE(status["lastSyncAt"], nullptr);
  EXPECT_NE(cursor(client, "patients"), "1970-01-01T00:00:00.000Z");

  // A later pull that brings nothing new keeps reporting them.
  outcome = ls::sync_from_host(client.pool(), loopback.url());
  EXPECT_TRUE(outcome.clash_report.has_value());

  // The clinic resolves the clashes here (the local rows go); the next pull applies the kept
  // rows although the host does not send them again.
  client.pool().acquire()->execute("DELETE FROM patients WHERE name = 'Local One'");
  outcome = ls::sync_from_host(client.pool(), loopback.url());
  ls::record_pull_success(client.pool(), outcome);
  EXPECT_FALSE(outcome.clash_report.has_value());
  EXPECT_EQ(text_of(client, "SELECT name FROM patients WHERE mrn = 'P-000001'"), "Host One");
  EXPECT_EQ(text_of(client,
                    "SELECT s.name FROM doctors d JOIN doctor_specialities s "
                    "ON s.id = d.speciality_id WHERE d.name = 'Dr Heart'"),
            "Cardiology");
  EXPECT_EQ(client.invoke("get_lan_sync_status")["lastError"], nullptr);
}

// A host reset (or restored) makes its lookup entries again under new ids: on the client each
// takes the place of the entry of its name, and the doctors that named the old one follow it,
// without audit events and without a clash.
TEST(LanSyncPull, AnEntryOfAnOldNameGivesWayToTheHostsAndItsDoctorsFollow) {
  TestApp host;
  TestApp client;
  struct List {
    const char* save;
    const char* table;
    const char* doctor_column;
    const char* doctor_key;
    const char* name;
  };
  const List lists[] = {
      {"save_speciality_lookup", "doctor_specialities", "speciality_id", "specialityId",
       "Cardiology"},
      {"save_designation_lookup", "doctor_designations", "designation_id", "designationId",
       "Consultant"},
      {"save_medical_council_lookup", "medical_councils", "medical_council_id", "medicalCouncilId",
       "Karnataka Medical Council"},
  };
  auto make_doctor = [&](const std::string& name) {
    Json args = {{"id", nullptr}, {"name", name}, {"registrationNumber", "KMC-" + name}};
    std::map<std::string, std::string> ids;
    for (const List& l : lists) {
      ids[l.table] = host.invoke(l.save, {{"name", l.name}})["id"];
      args[l.doctor_key] = ids[l.table];
    }
    host.invoke("save_doctor", args);
    return ids;
  };
  const auto old_ids = make_doctor("Dr Old");
  LoopbackHost loopback(host);
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");

  host.invoke("reset_local_data");
  const auto new_ids = make_doctor("Dr New");
  const std::int64_t audit_before = scalar(client, "SELECT count(*) FROM audit_events");
  ls::PullOutcome outcome = ls::sync_from_host(client.pool(), loopback.url());
  EXPECT_FALSE(outcome.clash_report.has_value()) << *outcome.clash_report;
  for (const List& l : lists) {
    const std::string table = l.table;
    EXPECT_NE(old_ids.at(table), new_ids.at(table));
    EXPECT_EQ(text_of(client, "SELECT group_concat(id || ' ' || name) FROM " + table),
              new_ids.at(table) + " " + l.name);
    for (const char* doctor : {"Dr Old", "Dr New"}) {
      EXPECT_EQ(text_of(client, std::string("SELECT ") + l.doctor_column +
                                    " FROM doctors WHERE name = '" + doctor + "'"),
                new_ids.at(table))
          << table << " " << doctor;
    }
  }
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM audit_events"), audit_before);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM lan_sync_clashes"), 0);
  // The old doctor is offered under the host's entries, named as before.
  Json doctors = client.invoke("list_doctors");
  ASSERT_EQ(doctors.size(), 2u);
  for (const Json& d : doctors) EXPECT_EQ(d["specialityName"], "Cardiology") << d.dump();
}

// A replacement this computer refuses half-way is undone whole: the old entry and the doctors
// that name it stay as they were, and the pulled entry is kept out as a clash until it applies.
TEST(LanSyncPull, AReplacementRefusedHalfWayLeavesTheOldEntryAndItsDoctors) {
  TestApp host;
  TestApp client;
  Json cardio = host.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  register_doctor(host, "Dr Old", cardio["id"]);
  LoopbackHost loopback(host);
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  host.invoke("reset_local_data");
  Json again = host.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  // Stands in for any refusal after the first steps of the replacement.
  client.pool().acquire()->exec_script(
      "CREATE TRIGGER keep_old BEFORE DELETE ON doctor_specialities "
      "BEGIN SELECT RAISE(ABORT, 'kept for the test'); END;");

  ls::PullOutcome outcome = ls::sync_from_host(client.pool(), loopback.url());
  ASSERT_TRUE(outcome.clash_report.has_value());
  EXPECT_EQ(*outcome.clash_report,
            "Not synced because they clash with records kept on this computer: speciality "
            "Cardiology (kept for the test).");
  const std::string old_id = cardio["id"];
  EXPECT_EQ(text_of(client, "SELECT group_concat(id || ' ' || name) FROM doctor_specialities"),
            old_id + " Cardiology");
  EXPECT_EQ(text_of(client, "SELECT speciality_id FROM doctors WHERE name = 'Dr Old'"), old_id);

  client.pool().acquire()->exec_script("DROP TRIGGER keep_old");
  outcome = ls::sync_from_host(client.pool(), loopback.url());
  EXPECT_FALSE(outcome.clash_report.has_value());
  EXPECT_EQ(text_of(client, "SELECT group_concat(id || ' ' || name) FROM doctor_specialities"),
            again["id"].get<std::string>() + " Cardiology");
  EXPECT_EQ(text_of(client, "SELECT speciality_id FROM doctors WHERE name = 'Dr Old'"),
            again["id"].get<std::string>());
}

// A reception computer with a wrong clock sends patients created in 2300 (or 1600, or at a
// time that is no time at all): they are stored like any other. A row this computer still
// cannot store is kept out and listed as a clash is, and the rest of the answer is applied: one
// row never stops a pull.
TEST(LanSyncPull, OneRowNeverStopsAPull) {
  TestApp client;
  LoopbackHost loopback(client);
  auto row = [](const std::string& id, const std::string& mrn, const std::string& created_at) {
    return Json{{"id", id},
                {"mrn", mrn},
                {"name", "Patient " + id},
                {"legalName", "Patient " + id},
                {"phone", "98480"},
                {"createdAt", created_at}};
  };
  Json answer = {
      {"syncThrough", "2026-12-15T10:00:00.000Z"},
      {"patients",
       {row("before", "H-1", "2026-12-01T09:00:00.000Z"),
        row("future", "H-2", "2300-01-01T00:00:00.000Z"),
        row("past", "H-3", "1600-01-01T00:00:00.000Z"), row("garbled", "H-4", "01/13/2026 9:00"),
        row("unstorable", "H-5", "2026-12-02T09:00:00.000Z"),
        row("after", "H-6", "2026-12-03T09:00:00.000Z")}}};
  loopback.replace("/sync/patients", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(answer.dump(), "application/json");
  });
  // Stands in for any value this computer cannot store: the trigger writes a text into the
  // search index's integer key ("datatype mismatch").
  client.pool().acquire()->exec_script(
      "CREATE TRIGGER unstorable AFTER INSERT ON patients WHEN NEW.id = 'unstorable' "
      "BEGIN INSERT INTO patient_search_keys (search_key, patient_id) VALUES ('x', 'y'); END;");

  ls::PullOutcome outcome = ls::sync_from_host(client.pool(), loopback.url());
  ls::record_pull_success(client.pool(), outcome);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE mrn LIKE 'H-%'"), 5);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE id = 'unstorable'"), 0);
  EXPECT_EQ(client.invoke("list_patients", {{"search", "Patient"}}).size(), 5u);
  EXPECT_EQ(client.invoke("get_lan_sync_status")["lastError"],
            "Not synced because they clash with records kept on this computer: patient MRN H-5 "
            "(it cannot be stored on this computer: datatype mismatch).");
  EXPECT_EQ(cursor(client, "patients"), "2026-12-15T10:00:00.000Z");

  // Once this computer can store it, the next pull applies it although it is not sent again.
  client.pool().acquire()->exec_script("DROP TRIGGER unstorable");
  answer["patients"] = Json::array();
  outcome = ls::sync_from_host(client.pool(), loopback.url());
  EXPECT_FALSE(outcome.clash_report.has_value());
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE mrn LIKE 'H-%'"), 6);
}

TEST(LanSyncPull, FailuresKeepWhatEarlierPhasesCommitted) {
  TestApp host;
  TestApp client;
  host.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}});
  LoopbackHost loopback(host);
  const std::string since = "?since=1970-01-01T00%3A00%3A00.000Z";

  loopback.replace("/sync/doctors", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("Sync query failed", "text/plain");
  });
  EXPECT_EQ(pull_error(client, loopback.url()),
            "Doctor sync was rejected: HTTP status server error (500 Internal Server Error) for "
            "url (" +
                loopback.url() + "/sync/doctors" + since + ")");
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients"), 1);
  EXPECT_NE(cursor(client, "patients"), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(cursor(client, "doctors"), "1970-01-01T00:00:00.000Z");

  // Answers that are not valid change nothing and leave the cursor where it was.
  std::string patients_cursor = cursor(client, "patients");
  host.invoke("save_patient", {{"id", nullptr}, {"name", "Ravi"}, {"phone", "2"}});
  const char* invalid = "Invalid patient sync response: error decoding response body";
  const std::vector<std::string> bodies = {
      "not json",
      R"({"syncThrough":"2099-01-01T00:00:00.000Z","patients":[],"patients":[]})",
      R"({"syncThrough":"2099-01-01T00:00:00.000Z","patients":[{"id":"x","name":"X",)"
      R"("legalName":"X","phone":"1","createdAt":"2026-01-01T00:00:00.000Z","age":30.5}]})",
      R"({"syncThrough":"2099-01-01T00:00:00.000Z","patients":[{"id":"x","name":"X",)"
      R"("legalName":"X","createdAt":"2026-01-01T00:00:00.000Z"}]})",
      R"({"patients":[]})",
  };
  for (const std::string& body : bodies) {
    loopback.replace("/sync/patients", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
    EXPECT_EQ(pull_error(client, loopback.url()), invalid) << body;
    EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients"), 1) << body;
    EXPECT_EQ(cursor(client, "patients"), patients_cursor) << body;
  }

  loopback.replace("/sync/patients",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  std::string rejected = pull_error(client, loopback.url());
  EXPECT_EQ(rejected.rfind("Patient sync was rejected: HTTP status client error (404 Not Found) "
                           "for url (" +
                               loopback.url() + "/sync/patients?since=",
                           0),
            0u)
      << rejected;

  // Nothing listens there. The URL carries the host's counter seen, told back to it.
  std::string closed = "http://127.0.0.1:1";
  EXPECT_EQ(pull_error(client, closed),
            "Reception host is unavailable: error sending request for url (" + closed +
                "/sync/patients?since=" + form_encoded(ls::since_with_overlap(patients_cursor)) +
                "&counter=patient_mrn%3A2)");
}

TEST(LanSyncPull, AnEndlessAnswerFailsThePullAtItsTimeLimitAndChangesNothing) {
  TestApp host;
  TestApp client;
  LoopbackHost loopback(host);
  loopback.replace("/sync/patients", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      std::string chunk = R"({"syncThrough":"2099-01-01T00:00:00.000Z","patients":[)";
      sink.write(chunk.data(), chunk.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return true;  // never done
    });
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(pull_error(client, loopback.url()),
            "Invalid patient sync response: request or response body error");
  // At the pull's 20 s limit, not never, with room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients"), 0);
  EXPECT_EQ(cursor(client, "patients"), "1970-01-01T00:00:00.000Z");
}

TEST(LanSyncPull, AnAnswerLargerThanTheCapIsABodyError) {
  TestApp host;
  LoopbackHost loopback(host);
  loopback.replace("/sync/patients", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(3 * 1024 * 1024, ' ') + "{}", "application/json");
  });
  ls::HttpClientLimits limits;
  limits.max_body_bytes = 1024 * 1024;
  ls::HttpGetResult r = ls::http_get(loopback.url(), "/sync/patients", {}, limits);
  EXPECT_EQ(r.outcome, ls::HttpGetResult::Outcome::kBodyError);
  EXPECT_EQ(r.description, "request or response body error");
}

// Without libcurl no pull can be made; the pull says so with the loader's reason instead of
// reading as a reception host that is down ("builder error").
TEST(LanSyncPull, AMissingLibraryIsSaidAsSuch) {
  std::string why;
  EXPECT_EQ(kalvix::support::load_curl_library("libkalvix-absent-curl.so.4", &why), nullptr);
  EXPECT_EQ(why,
            "The libcurl library could not be loaded: libkalvix-absent-curl.so.4: cannot open "
            "shared object file: No such file or directory");
  // A file that is there but is no library.
  kalvix::testing::TempDir dir;
  const auto broken = dir.path() / "libcurl.so.4";
  std::ofstream(broken) << "not a library";
  EXPECT_EQ(kalvix::support::load_curl_library(broken.c_str(), &why), nullptr);
  EXPECT_EQ(why.rfind("The libcurl library could not be loaded: " + broken.string() + ": ", 0), 0u)
      << why;
  // The program's own library loads.
  EXPECT_NE(kalvix::support::curl_library(), nullptr);

  const ls::PullTexts texts{"Reception host is unavailable: ", "Patient sync was rejected: ",
                            "Invalid patient sync response: "};
  try {
    ls::pulled_body(ls::library_missing_result(why), texts);
    ADD_FAILURE() << "no error";
  } catch (const ls::SyncError& e) {
    EXPECT_EQ(std::string(e.what()), why);
  }
}

// --- a pull beside the counter's work ----------------------------------------------------------

namespace {

// `count` registered patients written straight into the host's file, with MRNs of their own
// series, created a millisecond apart a little before now.
void register_many(TestApp& host, int count, const std::string& tag) {
  auto conn = host.pool().acquire();
  kalvix::db::Transaction tx(*conn);
  const auto start = std::chrono::system_clock::now() - std::chrono::seconds(10);
  for (int i = 0; i < count; ++i) {
    conn->execute(
        "INSERT INTO patients (id, mrn, name, legal_name, phone, created_at, record_type) "
        "VALUES (?1, ?2, ?3, ?3, '98480', ?4, 'registered')",
        {tag + "-" + std::to_string(i), "H-" + tag + "-" + std::to_string(i),
         tag + " Patient " + std::to_string(i),
         kalvix::support::format_iso(start + std::chrono::milliseconds(i))});
  }
  tx.commit();
}

}  // namespace

// A pull of thousands of patients applies them in short batches: saves on the client go in
// between them (their rows lie among the pulled ones), none waits out the busy time, and the
// pulled rows are not audited in any batch.
TEST(LanSyncPullBeside, SavesGoInBetweenTheBatchesOfALargePull) {
  TestApp host;
  TestApp client;
  constexpr int kPatients = 3000;
  register_many(host, kPatients, "pulled");
  LoopbackHost loopback(host);

  std::atomic<bool> pulled{false};
  std::string outcome;
  std::thread pull([&] {
    outcome = pull_error(client, loopback.url());
    pulled = true;
  });
  // The counter saves until the pull has ended, and at least once after its first batch.
  std::vector<std::string> refused;
  std::chrono::milliseconds longest{0};
  int saves = 0;
  while (!pulled || saves == 0) {
    const auto started = std::chrono::steady_clock::now();
    try {
      client.invoke("save_patient", {{"id", nullptr},
                                     {"name", "Counter " + std::to_string(saves)},
                                     {"phone", "98480 00000"}});
    } catch (const std::exception& e) {
      refused.push_back(e.what());
    }
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started));
    ++saves;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pull.join();
  std::printf("# %d saves beside a pull of %d patients; the longest took %lld ms\n", saves,
              kPatients, static_cast<long long>(longest.count()));

  EXPECT_EQ(outcome, "(pulled)");
  EXPECT_EQ(refused, std::vector<std::string>{});
  EXPECT_LT(longest, client.pool().settings().connection.busy_timeout);
  EXPECT_EQ(scalar(client, "SELECT count(DISTINCT id) FROM patients WHERE id LIKE 'pulled-%'"),
            kPatients);
  // Saves committed while the pull applied: rows of theirs lie between its first and last.
  EXPECT_GT(scalar(client,
                   "SELECT count(*) FROM patients WHERE name LIKE 'Counter %' AND rowid > "
                   "(SELECT min(rowid) FROM patients WHERE id LIKE 'pulled-%') AND rowid < "
                   "(SELECT max(rowid) FROM patients WHERE id LIKE 'pulled-%')"),
            0);
  // The pulled rows are not audited, whichever batch applied them.
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM audit_events WHERE record_id LIKE 'pulled-%'"), 0);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM sync_write_suppression"), 0);
}

// Every pull reads two minutes behind its cursor: the rows it brings again, held already with
// their change stamp, are not written again; an edit is.
TEST(LanSyncPullBeside, RowsHeldWithTheirChangeStampAreNotWrittenAgain) {
  TestApp host;
  TestApp client;
  Json asha = host.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "1"}});
  host.invoke("save_patient", {{"id", nullptr}, {"name", "Ravi"}, {"phone", "2"}});
  Json cardio = host.invoke("save_speciality_lookup", {{"name", "Cardiology"}});
  Json mehta = register_doctor(host, "Dr Mehta", cardio["id"]);
  register_doctor(host, "Dr Rao");
  LoopbackHost loopback(host);
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");

  client.pool().acquire()->exec_script(
      "CREATE TABLE rewritten (entity TEXT, id TEXT);"
      "CREATE TRIGGER patient_rewritten AFTER UPDATE ON patients "
      "BEGIN INSERT INTO rewritten VALUES ('patient', NEW.name); END;"
      "CREATE TRIGGER doctor_rewritten AFTER UPDATE ON doctors "
      "BEGIN INSERT INTO rewritten VALUES ('doctor', NEW.name); END;");
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(loopback.since_sent("/sync/patients").size(), 2u);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM rewritten"), 0);

  host.invoke("save_patient", {{"id", asha["id"]}, {"name", "Asha Kumari"}, {"phone", "1"}});
  host.invoke("save_doctor", {{"id", mehta["id"]},
                              {"name", "Dr Mehta"},
                              {"registrationNumber", "KMC-4411"},
                              {"specialityId", cardio["id"]}});
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(text_of(client,
                    "SELECT group_concat(entity || ' ' || id, ', ') FROM "
                    "(SELECT * FROM rewritten ORDER BY entity, id)"),
            "doctor Dr Mehta, patient Asha Kumari");
  EXPECT_EQ(text_of(client, "SELECT registration_number FROM doctors WHERE name = 'Dr Mehta'"),
            "KMC-4411");
}

// A row refused in an early batch is tried again after every batch of its kind: here the MRN
// it needs is freed by a row that comes a thousand rows later in the answer.
TEST(LanSyncPullBeside, ARowRefusedEarlyAppliesOnceALaterBatchFreedWhatItNeeded) {
  TestApp client;
  LoopbackHost loopback(client);
  auto row = [](const std::string& id, const std::string& mrn, const std::string& stamp) {
    return Json{{"id", id},          {"mrn", mrn},       {"name", "Patient " + id},
                {"legalName", id},   {"phone", "98480"}, {"createdAt", "2026-12-01T09:00:00.000Z"},
                {"updatedAt", stamp}};
  };
  Json answer = {{"syncThrough", "2026-12-15T10:00:00.000Z"},
                 {"patients", {row("moved", "H-1", "2026-12-01T09:00:00.000Z")}}};
  loopback.replace("/sync/patients", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(answer.dump(), "application/json");
  });
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");

  // The host gave H-1 to a new patient and moved the first to H-2 later: in the answer the new
  // one comes first, the move a thousand rows after it.
  answer["syncThrough"] = "2026-12-16T10:00:00.000Z";
  answer["patients"] = Json::array({row("new", "H-1", "2026-12-16T08:00:00.000Z")});
  for (int i = 0; i < 1200; ++i) {
    answer["patients"].push_back(
        row("filler-" + std::to_string(i), "F-" + std::to_string(i), "2026-12-16T09:00:00.000Z"));
  }
  answer["patients"].push_back(row("moved", "H-2", "2026-12-16T09:30:00.000Z"));
  ls::PullOutcome outcome = ls::sync_from_host(client.pool(), loopback.url());
  EXPECT_FALSE(outcome.clash_report.has_value()) << *outcome.clash_report;
  EXPECT_EQ(text_of(client, "SELECT id FROM patients WHERE mrn = 'H-1'"), "new");
  EXPECT_EQ(text_of(client, "SELECT id FROM patients WHERE mrn = 'H-2'"), "moved");
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE id LIKE 'filler-%'"), 1200);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM lan_sync_clashes"), 0);
  EXPECT_EQ(cursor(client, "patients"), "2026-12-16T10:00:00.000Z");
}

// A pull stopped between two batches of one answer (its background task being replaced) leaves
// its cursor where it was: the rows applied before stay, and the next pull brings the whole
// answer again.
TEST(LanSyncPullBeside, APullStoppedBetweenTwoBatchesLeavesItsCursorWhereItWas) {
  TestApp host;
  TestApp client;
  LoopbackHost loopback(host);
  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  const std::string before = cursor(client, "patients");
  constexpr int kPatients = 1200;  // more than two batches
  register_many(host, kPatients, "pulled");

  const kalvix::testing::StoppedPull stopped =
      kalvix::testing::pull_stopped_after_first_commit<ls::PullCancelled>(
          client.pool(), [&](std::atomic<bool>* cancel) {
            ls::pull_patients(client.pool(), loopback.url(), cancel);
          });
  EXPECT_EQ(stopped.outcome, "(stopped)");
  EXPECT_TRUE(stopped.stop_asked);
  const std::int64_t applied =
      scalar(client, "SELECT count(*) FROM patients WHERE id LIKE 'pulled-%'");
  EXPECT_GT(applied, 0);
  EXPECT_LT(applied, kPatients);
  EXPECT_EQ(cursor(client, "patients"), before);

  ASSERT_EQ(pull_error(client, loopback.url()), "(pulled)");
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE id LIKE 'pulled-%'"), kPatients);
  EXPECT_GT(cursor(client, "patients"), before);
  EXPECT_EQ(loopback.since_sent("/sync/patients").back(), ls::since_with_overlap(before));
}

namespace {

// A client whose background loop pulls from `url` (the stored configuration, as a save would
// leave it but for the address, which the settings keep to the Tailnet).
void start_client_loop(TestApp& client, const std::string& url) {
  client.pool().acquire()->execute(
      "UPDATE lan_sync_config SET machine_role = 'client', module_name = 'pharmacy', "
      "host_url = ?1, poll_interval_seconds = 3600 WHERE singleton_id = 1",
      {url});
  client.app().background_sync().start(client.app().state().pool(), std::chrono::seconds(10));
}

// Holds each answer of the patients route until `release` or a little later (a slow host).
struct SlowPatients {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;

  void hold(LoopbackHost& loopback, TestApp& host) {
    loopback.replace(
        "/sync/patients", [this, &host](const httplib::Request& req, httplib::Response& res) {
          {
            std::unique_lock lock(mu);
            cv.wait_for(lock, std::chrono::seconds(2), [this] { return released; });
          }
          ls::RouteAnswer a = ls::serve_patients(host.pool(), req.get_param_value("since"));
          res.status = a.status;
          res.set_content(a.body, a.content_type.c_str());
        });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// Waits until the host has been asked `count` times for its patients.
void wait_for_requests(LoopbackHost& loopback, std::size_t count) {
  ASSERT_TRUE(kalvix::testing::eventually(
      [&] { return loopback.since_sent("/sync/patients").size() >= count; }));
  ASSERT_EQ(loopback.since_sent("/sync/patients").size(), count);
}

}  // namespace

// "Refresh now" pressed while the background loop pulls waits for that pull and answers its
// outcome: one pull asks the host, both succeed, and the status shows it.
TEST(LanSyncPullBeside, ARefreshBesideTheLoopsPullWaitsForItAndAnswersItsOutcome) {
  FakeTailscale tailscale;
  TestApp host;
  TestApp client;
  tailscale.running();
  register_many(host, 500, "pulled");
  SlowPatients slow;
  LoopbackHost loopback(host);
  slow.hold(loopback, host);
  start_client_loop(client, loopback.url());
  wait_for_requests(loopback, 1);  // the loop's pull is under way

  Json status = client.invoke("sync_lan_now");
  EXPECT_EQ(status["lastError"], nullptr);
  EXPECT_NE(status["lastSyncAt"], nullptr);
  EXPECT_EQ(loopback.since_sent("/sync/patients").size(), 1u);
  EXPECT_EQ(loopback.since_sent("/sync/doctors").size(), 1u);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE id LIKE 'pulled-%'"), 500);
  EXPECT_EQ(client.invoke("get_lan_sync_status"), status);
}

// A refresh that waits for the loop's pull when the loop is stopped (its settings saved again)
// pulls itself, and its outcome is what the status shows.
TEST(LanSyncPullBeside, ARefreshWaitingForAStoppedLoopsPullPullsItself) {
  FakeTailscale tailscale;
  TestApp host;
  TestApp client;
  tailscale.running();
  register_many(host, 50, "pulled");
  SlowPatients slow;
  LoopbackHost loopback(host);
  slow.hold(loopback, host);
  start_client_loop(client, loopback.url());
  wait_for_requests(loopback, 1);

  Json status;
  std::thread refresh([&] { status = client.invoke("sync_lan_now"); });
  // The loop's pull is cut off at its request; the refresh then asks the host itself.
  std::thread stopping([&] { client.app().background_sync().stop(); });
  wait_for_requests(loopback, 2);
  slow.release();
  stopping.join();
  refresh.join();
  EXPECT_EQ(status["lastError"], nullptr);
  EXPECT_EQ(scalar(client, "SELECT count(*) FROM patients WHERE id LIKE 'pulled-%'"), 50);
  EXPECT_EQ(client.invoke("get_lan_sync_status")["lastError"], nullptr);
}
