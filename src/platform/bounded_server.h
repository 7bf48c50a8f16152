// The HTTP server of the loopback bridge, built so that no local page or process can exhaust it:
// request heads are read on one thread of their own (support::RequestHeadReader) and a
// connection goes to one of a fixed set of worker threads only once its head is whole, and back
// to that thread while it is kept alive between requests, so that silent, slow or idle
// connections hold no worker; a cap on open connections, time limits on reading request heads
// and bodies, a cap on bodies, a long listen queue, and small answers sent at once (TCP_NODELAY).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kalvix::platform {

struct ServerLimits {
  std::size_t workers = 32;  // threads that serve requests whose head is in
  // Open connections (waiting for their head, for a worker, or served); more are refused at once.
  std::size_t max_connections = 512;
  int listen_backlog = 1024;  // connections the system holds before they are accepted
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  std::chrono::milliseconds header_time{10000};  // request line and headers, from their first byte
  std::chrono::milliseconds body_time{60000};    // the body, once the headers are in
  std::chrono::milliseconds read_pause{5000};    // longest silence while reading
  std::chrono::milliseconds write_pause{5000};   // longest stall while the client does not read
  // Silence before a request's first byte, on a new or a kept-alive connection.
  std::chrono::milliseconds keep_alive_idle{5000};
  std::size_t keep_alive_requests = 100;
};

// The body length a request declares (none: 0); a length that is not a plain number of bytes,
// or one past reckoning, counts as endless.
std::uint64_t declared_length(const httplib::Request& req);

class BoundedHttpServer : public httplib::Server {
 public:
  // What to do with a request once its headers are read and before any body is: Handled with a
  // refusal set on the response (the connection is then closed without reading the body), or
  // Unhandled to go on to the routes. It also answers "Expect: 100-continue", so a refused
  // client is never invited to send its body.
  using Gate = std::function<HandlerResponse(const httplib::Request&, httplib::Response&)>;

  // Installs its own pre-routing and 100-continue handlers (which run the gate): set the gate
  // with set_gate, not those handlers.
  explicit BoundedHttpServer(ServerLimits limits = {});
  ~BoundedHttpServer() override;

  const ServerLimits& limits() const { return limits_; }
  void set_gate(Gate gate);

  // Requests whose head `is_long` calls long (long lists, reports, exports) are served by at
  // most `at_once` workers at a time; the others wait in order for one of those, holding no
  // thread, so short requests always find a worker however many long ones are asked for. Set
  // before listening.
  void set_long_requests(std::function<bool(std::string_view head)> is_long, std::size_t at_once);

  // After bind_to_port / bind_to_any_port: lengthens the listen queue.
  void raise_backlog();

  // Requests whose head is in, being read or answered right now.
  std::size_t requests_in_progress() const { return in_progress_.load(); }

  // For handlers, on the thread that serves the request: closes the connection after this
  // answer (a body that was not read must not be taken for the next request).
  static void close_after_answer();
  // Sets a refusal answer and closes the connection after it.
  static void refuse(httplib::Response& res, int status, const std::string& text,
                     const char* content_type = "text/plain; charset=utf-8");
  // Reads the body through the content reader, at most max_body_bytes of it. A larger or
  // unreadable body sets the refusal (413 with the limit in its text, or 400) and answers false.
  bool read_body(const httplib::ContentReader& reader, std::string& body,
                 httplib::Response& res) const;

  // The refusal text of a body over the limit.
  std::string too_large_text() const;

 private:
  class Workers;
  class GuardedStream;

  // Called by the library on its accepting thread for each new connection: parks it.
  bool process_and_close_socket(socket_t sock) override;
  // Until its next head is whole, a connection waits on the head reader, not on a worker.
  void park(socket_t sock, std::string bytes, std::size_t served);
  // On a worker: serves the requests whose heads are in, then parks or closes the connection.
  // A kept-alive connection whose next request is of the other kind (long or not) is parked
  // again, to be handed to a worker of its kind.
  void serve(socket_t sock, std::string bytes, std::size_t served, bool long_request);
  bool is_long(std::string_view head) const { return is_long_ && is_long_(head); }
  void close_connection(socket_t sock, bool drain);
  // Answers 400 with `text` to a request that is not read (the connection is closed after it).
  static void refuse_unread(GuardedStream& stream, std::string_view text);

  ServerLimits limits_;
  Gate gate_;
  std::function<bool(std::string_view)> is_long_;
  std::size_t long_at_once_ = 0;
  std::atomic<std::size_t> in_progress_{0};
  std::atomic<std::size_t> open_{0};        // accepted and not yet closed
  std::atomic<Workers*> workers_{nullptr};  // while the server listens
};

}  // namespace kalvix::platform
