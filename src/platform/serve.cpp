#include "platform/serve.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "platform/bounded_server.h"
#include "platform/content_policy.h"
#include "platform/headless_host.h"
#include "platform/host_ops.h"
#include "platform/serve_port.h"
#include "platform/ui_assets.h"
#include "platform/updater.h"
#include "support/log.h"
#include "support/random.h"

namespace kalvix::platform {
namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

bool authorized(const httplib::Request& req, const std::string& token) {
  std::string expected = "Bearer " + token;
  const std::string& got = req.get_header_value("Authorization");
  return got.size() == expected.size() &&
         CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Only the address the program prints (or its "localhost" name) may be asked for: a page of
// another site whose name was made to point at this machine (DNS rebinding) sends its own name.
bool host_allowed(const httplib::Request& req, int port) {
  std::string host = lower(req.get_header_value("Host"));
  std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

// A page of another site may send requests here (with a token it learnt somehow): the browser
// names that site as Origin. Requests without one (the program's own pages on a navigation,
// other programs) pass.
bool origin_allowed(const httplib::Request& req, int port) {
  std::size_t count = req.get_header_value_count("Origin");
  if (count == 0) return true;
  if (count > 1) return false;
  std::string origin = lower(req.get_header_value("Origin"));
  std::string p = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

bool has_body(const httplib::Request& req) {
  return declared_length(req) > 0 || req.has_header("Transfer-Encoding");
}

void send_answer(httplib::Response& res, const app::Answer& a) {
  if (a.ok) {
    res.status = 200;
    res.set_content(a.body, "application/json");
  } else {
    res.status = 400;
    auto text =
        nlohmann::json(a.body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    res.set_content(text, "application/json");
  }
}

// Whether an If-None-Match list names this validator (weak comparison, "*" included).
bool etag_matches(const std::string& header, std::string_view etag) {
  auto bare = [](std::string_view t) {
    if (t.starts_with("W/")) t.remove_prefix(2);
    return t;
  };
  std::string_view rest = header;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item == "*" || (!item.empty() && bare(item) == bare(etag))) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// The q-value the Accept-Encoding header gives a coding; 0 when it is not named.
double accepted_quality(const std::string& header, std::string_view coding) {
  std::string_view rest = header;
  double star = 0;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    auto semi = item.find(';');
    std::string_view name = item.substr(0, semi);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    double q = 1;
    if (semi != std::string_view::npos) {
      auto qpos = item.find("q=", semi);
      if (qpos != std::string_view::npos) q = std::atof(std::string(item.substr(qpos + 2)).c_str());
    }
    if (lower(std::string(name)) == coding) return q;
    if (name == "*") star = q;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return star;
}

// Serves one embedded file in the stored form the browser takes (compressed once, when the
// program was built), with a validator so that a reload costs a 304 and no bytes.
void serve_asset(const httplib::Request& req, httplib::Response& res, const UiAsset& asset) {
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Vary", "Accept-Encoding");
  res.set_header("ETag", std::string(asset.etag));
  if (etag_matches(req.get_header_value("If-None-Match"), asset.etag)) {
    res.status = 304;
    return;
  }
  std::string accepted = req.get_header_value("Accept-Encoding");
  std::string_view body = asset.identity;
  if (!asset.brotli.empty() && accepted_quality(accepted, "br") > 0) {
    body = asset.brotli;
    res.set_header("Content-Encoding", "br");
  } else if (!asset.gzip.empty() && accepted_quality(accepted, "gzip") > 0) {
    body = asset.gzip;
    res.set_header("Content-Encoding", "gzip");
  }
  res.status = 200;
  // Handed out from the embedded table as it stands: no copy, and no compressing on the way.
  res.set_content_provider(body.size(), std::string(mime_type_for(asset.path)),
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body.data() + offset, length);
                           });
}

}  // namespace

int run_serve(const app::Registry& registry, app::AppConfig config, int port,
              std::vector<std::string> argv) {
  const char* env_token = std::getenv("KALVIX_SERVE_TOKEN");
  std::string token = (env_token && *env_token) ? env_token : support::random_hex(24);

  // SIGTERM and SIGINT close the program the same way as an exit request: blocked here, before
  // any thread starts, and taken by one thread of their own further down.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigset_t previous_mask;
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous_mask);

  HeadlessHost host;
  Updater updater(config);
  host.set_updater(&updater);
  app::App app(host, registry, std::move(config));
  app.setup();

  HostOps host_ops = default_host_ops();
  BoundedHttpServer server;
  static_assert(ServerLimits{}.max_body_bytes == app::kLargestCommandBody,
                "the bridge takes the commands the page's file fields let through");
  std::atomic<int> exit_code{0};
  std::atomic<bool> relaunch{false};
  std::atomic<bool> closing{false};
  int bound = port;

  // Starts the program again in this process, on the same port with the same token so that the
  // open page carries on. Answers only when that fails.
  auto relaunch_now = [&] {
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
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    // The program file itself, not /proc/self/exe: after an update replaced the file, that
    // link still names the old, deleted program.
    execv(current_program_path().c_str(), cargv.data());
    support::log("Failed to relaunch: {}", std::strerror(errno));
  };

  // Exit and relaunch: no new command is taken from here on; the server stops once every
  // request under way (the one that asked included) has been answered, so the app is never
  // destroyed under a running command. The thread that waits for them and stops the server is
  // owned here: joined once the server has stopped, before anything it reaches is destroyed.
  // The wait is bounded: a request still running after it (one stuck on something outside the
  // program) is not waited for, since stopping the server would wait for it without end and the
  // program would answer nothing meanwhile; the relaunch or exit goes on from this thread.
  std::mutex stop_mu;
  std::thread stopper;  // under stop_mu until the server has stopped
  auto stop_soon = [&] {
    std::lock_guard lock(stop_mu);
    if (closing.exchange(true)) return;
    stopper = std::thread([&] {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (server.requests_in_progress() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const std::size_t still = server.requests_in_progress();
      server.stop();
      if (still == 0) return;
      support::log("{} request(s) still under way after 60 s; {} without them.", still,
                   relaunch ? "starting again" : "closing");
      if (relaunch) {
        relaunch_now();
        std::_Exit(1);
      }
      std::cout.flush();
      std::_Exit(exit_code);
    });
  };
  host.set_acts_on_process(true);
  host.set_file_dialogs(false);
  host.on_exit = [&](int code) {
    exit_code = code;
    stop_soon();
  };
  host.on_relaunch = [&] {
    relaunch = true;
    stop_soon();
  };

  // Everything a request must pass before any of its body is read.
  server.set_gate([&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value_count("Host") > 1) {
      BoundedHttpServer::refuse(res, 400, "A request must name its host once.");
      return HandlerResponse::Handled;
    }
    if (!host_allowed(req, bound)) {
      BoundedHttpServer::refuse(
          res, 403,
          "This server answers only requests for 127.0.0.1:" + std::to_string(bound) + ".");
      return HandlerResponse::Handled;
    }
    if (!origin_allowed(req, bound)) {
      BoundedHttpServer::refuse(res, 403,
                                "This server answers only its own pages (http://127.0.0.1:" +
                                    std::to_string(bound) + ").");
      return HandlerResponse::Handled;
    }
    bool reads_only = req.method == "GET" || req.method == "HEAD";
    if (!reads_only && !authorized(req, token)) {
      BoundedHttpServer::refuse(res, 401, "\"unauthorized\"", "application/json");
      return HandlerResponse::Handled;
    }
    if (declared_length(req) > server.limits().max_body_bytes) {
      BoundedHttpServer::refuse(res, 413, server.too_large_text());
      return HandlerResponse::Handled;
    }
    // Pages and files are read without a body; one that comes anyway is never read.
    if (reads_only && has_body(req)) BoundedHttpServer::close_after_answer();
    return HandlerResponse::Unhandled;
  });

  // Long reads (lists, reports, exports) are served by as many workers at once as the registry
  // runs them; a save never waits for a worker behind a crowd of them.
  server.set_long_requests(
      [&registry](std::string_view head) {
        constexpr std::string_view kInvoke = "POST /invoke/";
        if (head.substr(0, kInvoke.size()) != kInvoke) return false;
        head.remove_prefix(kInvoke.size());
        return registry.is_long(head.substr(0, head.find_first_of(" ?\r\n")));
      },
      db::kLongLaneConnections);

  auto refuse_while_closing = [&](httplib::Response& res) {
    if (!closing) return false;
    BoundedHttpServer::refuse(res, 503, "Kalvix Lite is closing.");
    return true;
  };
  auto invoke = [&](const std::string& name, const std::string& body, httplib::Response& res) {
    if (refuse_while_closing(res)) return;
    std::promise<app::Answer> answered;
    auto fut = answered.get_future();
    // The answer leaves from this worker thread, which waits for it. A main-thread command (and
    // a name the registry does not know, answered there) runs on the main thread's queue; every
    // other command runs here, on this thread, no more at once than the shared pool has threads,
    // and a long read in the long lane (db::kLongLaneConnections at once), to which the server's
    // long workers (set_long_requests above) already hold it.
    registry.dispatch_from_any_thread(
        app, name, body, [&answered](app::Answer a) { answered.set_value(std::move(a)); });
    send_answer(res, fut.get());
  };
  auto run_host_op = [&](const std::string& op, const std::string& body, httplib::Response& res) {
    if (refuse_while_closing(res)) return;
    send_answer(res, host_ops.run(app, op, body));
  };
  auto not_found = [&](const std::string& name, httplib::Response& res) {
    send_answer(res, {false, app::command_not_found_text(name)});
  };
  // Each route in two forms: with a body, read through the capped reader, and without one.
  auto post =
      [&](const char* pattern,
          std::function<void(const std::string&, const std::string&, httplib::Response&)> handle) {
        server.Post(pattern, [handle](const httplib::Request& req, httplib::Response& res) {
          handle(req.matches[1], req.body, res);
        });
        server.Post(pattern, [handle, &server](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) {
          std::string body;
          if (!server.read_body(reader, body, res)) return;
          handle(req.matches[1], body, res);
        });
      };
  post(R"(/invoke/([A-Za-z0-9_]+))", invoke);
  post(R"(/invoke/(.*))", [&](const std::string& name, const std::string&, httplib::Response& res) {
    not_found(name, res);
  });
  post(R"(/host/([A-Za-z0-9_]+))", run_host_op);
  server.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.matches[1];
    if (path.empty()) path = "index.html";
    const UiAsset* asset = find_ui_asset_entry(path);
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    serve_asset(req, res, *asset);
  });

  server.set_socket_options(exclusive_port_options);
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound < 0) {
    if (port != 0 && loopback_port_taken(port)) {
      support::log("{}", port_taken_text(port));
      return kPortTakenExitStatus;
    }
    support::log("Failed to listen on 127.0.0.1:{}", port);
    return 1;
  }
  server.raise_backlog();
  std::atomic<bool> served{false};
  std::thread signal_waiter([stop_signals, &stop_soon, &served] {
    const timespec slice{0, 100 * 1000 * 1000};
    while (!served) {
      if (sigtimedwait(&stop_signals, nullptr, &slice) > 0) stop_soon();
    }
  });
  std::cout << "http://127.0.0.1:" << bound << "/?token=" << token << std::endl;
  server.listen_after_bind();
  served = true;
  signal_waiter.join();
  {
    // A stop asked from here on finds the program closing and starts nothing.
    std::lock_guard lock(stop_mu);
    closing = true;
  }
  if (stopper.joinable()) stopper.join();

  if (relaunch) {
    relaunch_now();
    return 1;
  }
  return exit_code;
}

}  // namespace kalvix::platform
