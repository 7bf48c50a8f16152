// The HTTP server of installation sync (and of the report feeds): cpp-httplib's router behind an
// accept loop of our own, so that every connection is held to limits the library leaves open.
//
//  - It listens on one address only (the Tailscale address), never on all interfaces.
//  - A peer outside the Tailnet gets 403 before a byte of its request is read.
//  - The request (line, headers and body together) must arrive within a few seconds and stay
//    small; answers must be taken up without long stalls.
//  - Requests are read on one thread of their own (support::RequestHeadReader): a connection
//    gets a thread only once its request is whole, so silent or slow ones hold none.
//  - One peer address has a few connections at a time, so that one device cannot shut the
//    others out; beyond that, and beyond the few requests served at once, a connection is
//    answered 503 at once.
//  - A request whose Host is not a Tailnet address or MagicDNS name is refused, so that a web
//    page on a Tailnet computer cannot reach the routes through a rebound domain name.
//  - A route's path asked for with another method than GET or HEAD is answered 405 with Allow.
//  - A request that states its length twice, or in a form that can be read two ways, is answered
//    400 (support::request_framing_fault).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace kalvix::sync {

struct SyncServerLimits {
  std::size_t max_request_bytes = 16 * 1024;      // request line, headers and body
  std::chrono::milliseconds request_time{10000};  // to receive all of that
  std::chrono::milliseconds write_stall{15000};   // longest wait for the peer to read
  std::chrono::milliseconds answer_time{120000};  // to send the whole answer
  std::size_t max_connections = 16;               // whole requests served at once
  std::size_t max_per_peer = 4;                   // open connections of one peer address
  std::size_t max_waiting = 256;                  // connections whose request is not yet in
};

class SyncServer {
 public:
  explicit SyncServer(SyncServerLimits limits = {});
  ~SyncServer();
  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  // Adds a GET (and HEAD) route before serve() runs; its path asked for with another method is
  // answered 405.
  void get(const std::string& pattern, httplib::Server::Handler handler);
  // The router under the routes (for its logger and the like).
  httplib::Server& router();

  // Binds the listener to address:port (an IPv4 or IPv6 literal). Returns the operating
  // system's error text on failure, empty on success.
  std::string bind(const std::string& address, int port);
  // The port bound (useful when 0 was asked).
  int port() const { return port_; }
  // Accepts and serves connections until shutdown(); returns the error text when the listener
  // failed, empty after a shutdown. Every thread it starts (one per connection answered) has
  // ended when it returns: the connections still being answered then are cut off.
  std::string serve();
  // Stops accepting and closes the listener (the port is free when serve() has returned).
  // Safe from any thread.
  void shutdown();

  // What the server's threads share; defined in the source file.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

// Whether a Host header names this server the way a client of the Tailnet does: a Tailscale
// IPv4 or IPv6 address, or a MagicDNS name (with or without port).
bool is_tailnet_host_header(const std::string& host);

}  // namespace kalvix::sync
