#include "platform/serve.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "platform/content_policy.h"
#include "platform/headless_host.h"
#include "platform/host_ops.h"
#include "platform/ui_assets.h"
#include "platform/updater.h"
#include "support/random.h"

namespace kalvix::platform {
namespace {

bool authorized(const httplib::Request& req, const std::string& token) {
  std::string expected = "Bearer " + token;
  const std::string& got = req.get_header_value("Authorization");
  return got.size() == expected.size() &&
         CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

void send_answer(httplib::Response& res, const app::Answer& a) {
  if (a.ok) {
    res.status = 200;
    res.set_content(a.body, "application/json");
  } else {
    res.status = 400;
    auto text = nlohmann::json(a.body).dump(-1, ' ', false,
                                            nlohmann::json::error_handler_t::replace);
    res.set_content(text, "application/json");
  }
}

}  // namespace

int run_serve(const app::Registry& registry, app::AppConfig config, int port,
              std::vector<std::string> argv) {
  const char* env_token = std::getenv("KALVIX_SERVE_TOKEN");
  std::string token = (env_token && *env_token) ? env_token : support::random_hex(24);

  HeadlessHost host;
  Updater updater(config);
  host.set_updater(&updater);
  app::App app(host, registry, std::move(config));
  app.setup();

  HostOps host_ops = default_host_ops();
  httplib::Server server;
  std::atomic<int> exit_code{0};
  std::atomic<bool> relaunch{false};

  auto stop_soon = [&server] {
    // Let the current answer reach the page before the server stops.
    std::thread([&server] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      server.stop();
    }).detach();
  };
  host.set_acts_on_process(true);
  host.on_exit = [&](int code) {
    exit_code = code;
    stop_soon();
  };
  host.on_relaunch = [&] {
    relaunch = true;
    stop_soon();
  };

  server.Post(R"(/invoke/([A-Za-z0-9_]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, token)) {
      res.status = 401;
      res.set_content("\"unauthorized\"", "application/json");
      return;
    }
    std::string name = req.matches[1];
    std::promise<app::Answer> answered;
    auto fut = answered.get_future();
    host.post_to_main([&] {
      registry.dispatch(app, name, req.body, [&answered](app::Answer a) {
        answered.set_value(std::move(a));
      });
    });
    send_answer(res, fut.get());
  });
  server.Post(R"(/invoke/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, token)) {
      res.status = 401;
      res.set_content("\"unauthorized\"", "application/json");
      return;
    }
    send_answer(res, {false, "Command " + std::string(req.matches[1]) + " not found"});
  });
  server.Post(R"(/host/([A-Za-z0-9_]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, token)) {
      res.status = 401;
      res.set_content("\"unauthorized\"", "application/json");
      return;
    }
    send_answer(res, host_ops.run(app, req.matches[1], req.body));
  });
  server.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.matches[1];
    if (path.empty()) path = "index.html";
    const std::string_view* data = find_ui_asset(path);
    if (!data) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(*data), std::string(mime_type_for(path)));
  });

  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound < 0) {
    std::cerr << "Failed to listen on 127.0.0.1:" << port << std::endl;
    return 1;
  }
  std::cout << "http://127.0.0.1:" << bound << "/?token=" << token << std::endl;
  server.listen_after_bind();

  if (relaunch) {
    // Start again on the same port with the same token so the open page carries on.
    setenv("KALVIX_SERVE_TOKEN", token.c_str(), 1);
    std::vector<std::string> args = argv;
    bool has_port = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--port") {
        args[i + 1] = std::to_string(bound);
        has_port = true;
      }
    }
    if (!has_port) {
      args.push_back("--port");
      args.push_back(std::to_string(bound));
    }
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::cout.flush();
    // The program file itself, not /proc/self/exe: after an update replaced the file, that
    // link still names the old, deleted program.
    execv(current_program_path().c_str(), cargv.data());
    std::cerr << "Failed to relaunch: " << std::strerror(errno) << std::endl;
    return 1;
  }
  return exit_code;
}

}  // namespace kalvix::platform
