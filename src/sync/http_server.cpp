#include "sync/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/request_heads.h"
#include "support/unicode.h"
#include "sync/tailscale.h"
#include "sync/url.h"

namespace kalvix::sync {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool wait_for(int fd, short events, int timeout_ms) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
}

void address_of(const sockaddr_storage& ss, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

// Reads and forgets what the peer still sends, briefly, so that closing the socket does not
// reset the connection before the peer has read our answer.
void drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  char buf[4096];
  std::size_t total = 0;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(1000);
  while (total < 64 * 1024 && wait_for(fd, POLLIN, remaining_ms(deadline))) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
}

void send_all(int fd, const std::string& data, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < data.size() && wait_for(fd, POLLOUT, remaining_ms(deadline))) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string plain_answer(int status, const char* reason) {
  std::string body = reason;
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// One connection's socket, held to the request and answer limits.
class BoundedStream : public httplib::Stream {
 public:
  // `request`: what the head reader has read of the request.
  BoundedStream(int fd, const SyncServerLimits& limits, std::string request, std::string remote_ip,
                int remote_port, std::string local_ip, int local_port)
      : fd_(fd),
        limits_(limits),
        read_deadline_(Clock::now() + limits.request_time),
        write_deadline_(Clock::now() + limits.answer_time),
        remote_ip_(std::move(remote_ip)),
        remote_port_(remote_port),
        local_ip_(std::move(local_ip)),
        local_port_(local_port),
        buf_(std::move(request)),
        total_read_(buf_.size()) {}

  bool is_readable() const override {
    return pos_ < buf_.size() || wait_for(fd_, POLLIN, remaining_ms(read_deadline_));
  }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, write_wait_ms()); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buf_.size()) {
      if (total_read_ >= limits_.max_request_bytes) return -1;
      if (!wait_for(fd_, POLLIN, remaining_ms(read_deadline_))) return -1;
      std::size_t want = std::min<std::size_t>(4096, limits_.max_request_bytes - total_read_);
      buf_.resize(want);
      ssize_t n;
      do {
        n = ::recv(fd_, buf_.data(), want, 0);
      } while (n < 0 && errno == EINTR);
      buf_.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      pos_ = 0;
      if (n <= 0) return n < 0 ? -1 : 0;
      total_read_ += static_cast<std::size_t>(n);
    }
    std::size_t take = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, take);
    pos_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!wait_for(fd_, POLLOUT, write_wait_ms())) return -1;
      ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remote_ip_;
    port = remote_port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_ip_;
    port = local_port_;
  }
  socket_t socket() const override { return fd_; }

 private:
  int write_wait_ms() const {
    return std::min(remaining_ms(write_deadline_), static_cast<int>(limits_.write_stall.count()));
  }

  int fd_;
  const SyncServerLimits& limits_;
  Clock::time_point read_deadline_;
  Clock::time_point write_deadline_;
  std::string remote_ip_;
  int remote_port_;
  std::string local_ip_;
  int local_port_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t total_read_;
};

// cpp-httplib's router, driven one request per connection through its request processing.
class Router : public httplib::Server {
 public:
  void handle(httplib::Stream& strm) {
    bool closed = false;
    process_request(strm, true, closed, nullptr);
  }
};

}  // namespace

struct SyncServer::Shared {
  Router router;
  SyncServerLimits limits;
  std::vector<std::regex> get_routes;  // the paths of the GET routes, as the router matches them
  std::atomic<std::size_t> active{0};
  std::atomic<std::size_t> refusing{0};
  std::mutex peers_mu;
  std::map<std::string, std::size_t> open_by_peer;

  // The threads that answer connections, one each (served or refused), owned here: serve() cuts
  // off the connections they still hold and joins them before it returns, so none outlives the
  // server's routes or runs on while the program ends.
  std::mutex threads_mu;
  std::condition_variable thread_ended;
  std::map<std::uint64_t, std::thread> running;
  std::vector<std::thread> ended;  // finished, to be joined
  std::set<int> held;              // the connections of running threads, until they close them
  std::uint64_t next_thread = 0;

  // Answers the connection on a thread of its own, which closes it when `answer` returns (after
  // taking in briefly what the peer still sends).
  void answer_on_thread(int fd, std::function<void()> answer) {
    std::lock_guard lock(threads_mu);
    const std::uint64_t id = next_thread++;
    held.insert(fd);
    running.emplace(id, std::thread([this, id, fd, answer = std::move(answer)] {
                      try {
                        answer();
                      } catch (...) {
                        // The connection is dropped; the server goes on.
                      }
                      drain(fd);
                      std::lock_guard lock(threads_mu);
                      // Closed under the lock: a descriptor number cut off by serve() is never
                      // one already handed to another connection.
                      held.erase(fd);
                      ::close(fd);
                      auto self = running.find(id);
                      ended.push_back(std::move(self->second));
                      running.erase(self);
                      thread_ended.notify_all();
                    }));
  }
  // Joins the threads that have finished.
  void join_ended() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(threads_mu);
      done.swap(ended);
    }
    for (std::thread& t : done) t.join();
  }
  // Cuts off every connection still answered (their reads and writes fail at once) and joins
  // every thread.
  void end_threads() {
    {
      std::unique_lock lock(threads_mu);
      for (int fd : held) ::shutdown(fd, SHUT_RDWR);
      thread_ended.wait(lock, [&] { return running.empty(); });
    }
    join_ended();
  }

  bool is_get_route(const std::string& path) const {
    for (const std::regex& r : get_routes) {
      if (std::regex_match(path, r)) return true;
    }
    return false;
  }
  // Counts a new connection of the peer, unless it has its share open already.
  bool take_peer_slot(const std::string& peer) {
    std::lock_guard lock(peers_mu);
    std::size_t& open = open_by_peer[peer];
    if (open >= limits.max_per_peer) return false;
    ++open;
    return true;
  }
  void release_peer_slot(const std::string& peer) {
    std::lock_guard lock(peers_mu);
    auto it = open_by_peer.find(peer);
    if (it != open_by_peer.end() && --it->second == 0) open_by_peer.erase(it);
  }
};

namespace {

// Answers 400, 403 or 503 on a thread of its own (briefly draining what the peer still sends),
// or, in a flood of refusals, closes without an answer.
void refuse(SyncServer::Shared& shared, int fd, int status, const char* reason) {
  if (shared.refusing.load() >= 32) {
    ::close(fd);
    return;
  }
  shared.refusing++;
  shared.answer_on_thread(fd, [&shared, fd, status, reason] {
    send_all(fd, plain_answer(status, reason), Clock::now() + std::chrono::seconds(2));
    shared.refusing--;
  });
}

support::RequestHeadReader::Limits request_limits(const SyncServerLimits& limits) {
  support::RequestHeadReader::Limits l;
  l.first_byte_time = limits.request_time;
  l.head_time = limits.request_time;
  l.pause = limits.request_time;
  l.max_bytes = limits.max_request_bytes;
  l.with_declared_body = true;
  return l;
}

}  // namespace

bool is_tailnet_host_header(const std::string& header) {
  std::string host = support::trim_unicode_white_space(header);
  if (host.empty()) return false;
  if (host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string::npos) return false;
    return is_tailnet_peer(host.substr(1, close - 1));
  }
  std::size_t colon = host.rfind(':');
  if (colon != std::string::npos) host = host.substr(0, colon);
  std::string lower;
  for (char c : host) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  while (!lower.empty() && lower.back() == '.') lower.pop_back();
  if (auto v4 = parse_ipv4_host(lower)) {
    unsigned long a = *v4;
    return ((a >> 24) & 0xFF) == 100 && ((a >> 16) & 0xFF) >= 64 && ((a >> 16) & 0xFF) <= 127;
  }
  std::string suffix = kMagicDnsSuffix;
  return lower.size() > suffix.size() &&
         lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

SyncServer::SyncServer(SyncServerLimits limits) : shared_(std::make_shared<Shared>()) {
  shared_->limits = limits;
  shared_->router.set_payload_max_length(limits.max_request_bytes);
  Shared* shared = shared_.get();
  shared_->router.set_pre_routing_handler(
      [shared](const httplib::Request& req, httplib::Response& res) {
        if (!is_tailnet_host_header(req.get_header_value("Host"))) {
          res.status = 403;
          res.set_content("Forbidden", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        }
        // Checked before any body is read.
        if (req.method != "GET" && req.method != "HEAD" && shared->is_get_route(req.path)) {
          res.status = 405;
          res.set_header("Allow", "GET, HEAD");
          res.set_content("Method Not Allowed", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  shared_->router.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
      });
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SyncServer::~SyncServer() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void SyncServer::get(const std::string& pattern, httplib::Server::Handler handler) {
  shared_->get_routes.emplace_back(pattern);
  shared_->router.Get(pattern, std::move(handler));
}

httplib::Server& SyncServer::router() { return shared_->router; }

std::string SyncServer::bind(const std::string& address, int port) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family;
  if (inet_pton(AF_INET, address.c_str(), &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in);
    family = AF_INET;
  } else if (inet_pton(AF_INET6, address.c_str(),
                       &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in6);
    family = AF_INET6;
  } else {
    return support::os_error_text(EINVAL);
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return support::os_error_text(errno);
  int one = 1;
  // A restarted server must be able to bind while old connections linger in TIME_WAIT.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
    int err = errno;
    ::close(fd);
    return support::os_error_text(err);
  }
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  std::string ip;
  address_of(bound, ip, port_);
  listen_fd_ = fd;
  return "";
}

std::string SyncServer::serve() {
  if (listen_fd_ < 0) return support::os_error_text(EBADF);
  // Each connection waits here, without a thread, until its request is in.
  support::RequestHeadReader reader(request_limits(shared_->limits));
  std::string error;
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      error = support::os_error_text(errno);
      break;
    }
    if (stopping_) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors for now: wait a moment rather than spin or give up serving.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      error = support::os_error_text(errno);
      break;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string peer_ip;
    int peer_port = 0;
    address_of(peer, peer_ip, peer_port);

    if (!is_tailnet_peer(peer_ip)) {
      refuse(*shared_, fd, 403, "Forbidden");
      continue;
    }
    if (reader.parked() >= shared_->limits.max_waiting || !shared_->take_peer_slot(peer_ip)) {
      refuse(*shared_, fd, 503, "Service Unavailable");
      continue;
    }

    sockaddr_storage local{};
    socklen_t llen = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen);
    std::string local_ip;
    int local_port = 0;
    address_of(local, local_ip, local_port);
    reader.add(fd, {},
               [shared = shared_.get(), peer_ip, peer_port, local_ip, local_port](
                   int fd, std::string request, bool ready) {
                 if (!ready) {
                   // Silent, too slow, too large or closed: no answer.
                   ::close(fd);
                   shared->release_peer_slot(peer_ip);
                   return;
                 }
                 // A request that states its length twice, or in a form that can be read two
                 // ways, is refused whatever it asks.
                 const std::string_view head = std::string_view(request).substr(
                     0, support::request_head_length(request).value_or(std::string_view::npos));
                 if (support::request_framing_fault(head)) {
                   refuse(*shared, fd, 400, "Bad Request");
                   shared->release_peer_slot(peer_ip);
                   return;
                 }
                 if (shared->active.load() >= shared->limits.max_connections) {
                   refuse(*shared, fd, 503, "Service Unavailable");
                   shared->release_peer_slot(peer_ip);
                   return;
                 }
                 shared->active++;
                 shared->answer_on_thread(fd, [shared, fd, request = std::move(request), peer_ip,
                                               peer_port, local_ip, local_port]() mutable {
                   struct Release {
                     SyncServer::Shared* shared;
                     const std::string& peer_ip;
                     ~Release() {
                       shared->active--;
                       shared->release_peer_slot(peer_ip);
                     }
                   } release{shared, peer_ip};
                   BoundedStream strm(fd, shared->limits, std::move(request), peer_ip, peer_port,
                                      local_ip, local_port);
                   shared->router.handle(strm);
                 });
               });
    shared_->join_ended();
  }
  // No connection is handed on after this; those being answered are cut off and their threads
  // joined.
  reader.stop();
  shared_->end_threads();
  ::close(listen_fd_);
  listen_fd_ = -1;
  return error;
}

void SyncServer::shutdown() {
  stopping_ = true;
  std::uint64_t one = 1;
  if (wake_fd_ >= 0) {
    ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    (void)ignored;
  }
}

}  // namespace kalvix::sync
