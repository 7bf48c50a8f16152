#include "platform/bounded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "support/request_heads.h"

namespace kalvix::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes a chunked body may spend on its framing beyond the body itself.
constexpr std::size_t kFramingAllowance = 64 * 1024;
// How long a worker waits for the next request on a kept-alive connection before it parks it.
constexpr std::chrono::milliseconds kNextRequestWait{2};
// Reads below this size go through the stream's own buffer.
constexpr std::size_t kReadChunk = 16 * 1024;

// Set on the accepting thread while it hands a new connection over.
thread_local bool t_accepting = false;

struct ConnectionState {
  bool must_close = false;
  // The library read the request's head (its setup step ran). An answer without it is one the
  // library gave of its own to a head it could not read, whose body it never read.
  bool head_taken = false;
  // Whether the request's body was read to its end, exactly.
  std::function<bool()> body_whole;
  // Nothing after this request can be told apart from its body.
  bool closes() const { return must_close || !head_taken || (body_whole && !body_whole()); }
};
// The connection served by this worker thread; its handlers run on the same thread.
thread_local ConnectionState* t_connection = nullptr;

int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

std::string address_text(const sockaddr_storage& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  return text;
}

bool is_chunked(const httplib::Request& req) {
  std::string coding = req.get_header_value("Transfer-Encoding");
  std::transform(coding.begin(), coding.end(), coding.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return coding == "chunked";
}

support::RequestHeadReader::Limits head_limits(const ServerLimits& limits) {
  support::RequestHeadReader::Limits l;
  l.first_byte_time = limits.keep_alive_idle;
  l.head_time = limits.header_time;
  l.pause = limits.read_pause;
  l.max_bytes = limits.max_header_bytes;
  return l;
}

}  // namespace

std::uint64_t declared_length(const httplib::Request& req) {
  const std::string& text = req.get_header_value("Content-Length");
  if (text.empty()) return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return UINT64_MAX;
  return n;
}

// The worker threads, and the head reader that hands them connections whose head is in.
class BoundedHttpServer::Workers : public httplib::TaskQueue {
 public:
  // `slot` names these workers to the server while they serve.
  Workers(const ServerLimits& limits, std::atomic<Workers*>& slot)
      : reader(head_limits(limits)), slot_(slot), max_workers_(limits.workers) {
    slot_ = this;
  }

  // The library's accepting thread hands each new connection over here: `fn` runs
  // process_and_close_socket at once, which parks the connection on the head reader.
  void enqueue(std::function<void()> fn) override {
    t_accepting = true;
    fn();
    t_accepting = false;
  }

  // Runs a job on a worker; false once the workers have stopped. A long job waits for one of
  // the long workers' places (see set_long_requests), holding no thread meanwhile.
  bool submit(std::function<void()> job, bool long_job = false) {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    (long_job ? long_jobs_ : jobs_).push_back(std::move(job));
    // Workers start as jobs need them, up to the limit: each thread started before the
    // program's first answer delays that answer, and most programs serve one page.
    if (runnable() > idle_ && threads_.size() < max_workers_) {
      threads_.emplace_back([this] { work(); });
    }
    cv_.notify_all();
    return true;
  }

  void shutdown() override {
    slot_ = nullptr;
    // Parked connections close first; the reader then hands nothing more to the workers.
    reader.stop();
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void limit_long_jobs(std::size_t at_once) { max_long_ = std::max<std::size_t>(1, at_once); }

  support::RequestHeadReader reader;

 private:
  // Jobs a worker may take now.
  std::size_t runnable() const {
    std::size_t long_places = max_long_ > running_long_ ? max_long_ - running_long_ : 0;
    return jobs_.size() + std::min(long_jobs_.size(), long_places);
  }

  void work() {
    for (;;) {
      std::function<void()> fn;
      bool long_job = false;
      {
        std::unique_lock lock(mu_);
        ++idle_;
        cv_.wait(lock, [&] { return stopping_ || runnable() > 0; });
        --idle_;
        if (!jobs_.empty()) {
          fn = std::move(jobs_.front());
          jobs_.pop_front();
        } else if (!long_jobs_.empty() && (stopping_ || running_long_ < max_long_)) {
          // Connections still queued at shutdown are taken too: they close at once.
          fn = std::move(long_jobs_.front());
          long_jobs_.pop_front();
          long_job = true;
          ++running_long_;
        } else {
          return;
        }
      }
      fn();
      if (long_job) {
        std::lock_guard lock(mu_);
        --running_long_;
        cv_.notify_all();
      }
    }
  }

  std::atomic<Workers*>& slot_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>> long_jobs_;
  std::size_t max_long_ = 0;      // workers serving long jobs at once
  std::size_t running_long_ = 0;  // long jobs being served
  bool stopping_ = false;
  std::size_t idle_ = 0;  // workers waiting for a job
  const std::size_t max_workers_;
  std::vector<std::thread> threads_;  // grows under mu_ until stopping_
};

// A socket read with a deadline and a byte budget per phase of the request (its headers, then
// its body), so that a client that trickles bytes or sends without end is cut off. It starts
// with what the head reader read. A chunked body passes through a strict reader
// (support::ChunkedBodyReader), which cuts the stream off at the first byte out of form: the
// library's own reader takes sizes such as "0xf" or " f" and data without its CR LF, and would
// take what follows for the next request.
class BoundedHttpServer::GuardedStream : public httplib::Stream {
 public:
  GuardedStream(int fd, const ServerLimits& limits, std::string bytes)
      : fd_(fd), limits_(limits), buf_(std::move(bytes)) {}

  // A phase of the request other than its body (its head).
  void begin(Clock::duration time, std::size_t budget) {
    deadline_ = Clock::now() + time;
    budget_ = budget;
    in_body_ = false;
    chunks_.reset();
    plain_.clear();
    plain_pos_ = 0;
  }
  // The body: sent in chunks, or `length` bytes.
  void begin_body(Clock::duration time, std::size_t budget, bool chunked, std::uint64_t length) {
    begin(time, budget);
    in_body_ = true;
    body_length_ = length;
    body_read_ = 0;
    if (chunked) chunks_.emplace();
  }
  // Whether the body was read to its end and no further.
  bool body_whole() const {
    if (!in_body_) return false;
    if (chunks_) return chunks_->done() && plain_pos_ == plain_.size();
    return body_read_ == body_length_;
  }
  bool has_buffered() const { return pos_ < buf_.size(); }
  std::string_view buffered() const { return std::string_view(buf_).substr(pos_); }
  std::string take_buffered() {
    std::string rest = buf_.substr(pos_);
    buf_.clear();
    pos_ = 0;
    return rest;
  }
  bool cut_off() const { return cut_off_; }

  // Waits up to `wait` for more bytes and takes in what has come, at most `max` buffered in
  // all, without waiting further. False when the client has closed the connection.
  bool take_in(std::chrono::milliseconds wait, std::size_t max) {
    if (buf_.size() - pos_ >= max || wait_for(fd_, POLLIN, wait) <= 0) return true;
    buf_.erase(0, pos_);
    pos_ = 0;
    std::size_t had = buf_.size();
    buf_.resize(max);
    ssize_t n;
    do {
      n = ::recv(fd_, buf_.data() + had, max - had, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    buf_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n != 0;
  }

  bool is_readable() const override {
    return plain_pos_ < plain_.size() || has_buffered() ||
           wait_for(fd_, POLLIN, limits_.read_pause) > 0;
  }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, limits_.write_pause) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    ssize_t n = chunks_ ? read_chunked(ptr, size) : read_raw(ptr, size);
    if (n > 0 && in_body_) body_read_ += static_cast<std::uint64_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (wait_for(fd_, POLLOUT, limits_.write_pause) <= 0) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t cut() {
    cut_off_ = true;
    return -1;
  }

  // Waits within the phase's time for bytes from the socket and takes them into the (empty)
  // buffer, or straight into `direct` when it is given.
  ssize_t receive(char* direct = nullptr, std::size_t size = 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return cut();
    int r = wait_for(fd_, POLLIN, std::min(left, limits_.read_pause));
    if (r == 0) return cut();
    if (r < 0) return -1;
    ssize_t n;
    if (direct) {
      do {
        n = ::recv(fd_, direct, size, 0);
      } while (n < 0 && errno == EINTR);
      return n;
    }
    buf_.resize(kReadChunk);
    pos_ = 0;
    do {
      n = ::recv(fd_, buf_.data(), kReadChunk, 0);
    } while (n < 0 && errno == EINTR);
    buf_.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n;
  }

  // The bytes as they came.
  ssize_t read_raw(char* ptr, size_t size) {
    if (budget_ == 0) return cut();
    size = std::min(size, budget_);
    if (!has_buffered()) {
      if (size >= kReadChunk) {
        // A large read goes straight to the caller.
        ssize_t n = receive(ptr, size);
        if (n > 0) budget_ -= static_cast<std::size_t>(n);
        return n;
      }
      if (ssize_t n = receive(); n <= 0) return n;
    }
    std::size_t take = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, take);
    pos_ += take;
    budget_ -= take;
    return static_cast<ssize_t>(take);
  }

  // A chunked body in its plain form, checked as it comes.
  ssize_t read_chunked(char* ptr, size_t size) {
    while (plain_pos_ == plain_.size()) {
      plain_.clear();
      plain_pos_ = 0;
      if (chunks_->done()) return 0;
      // Chunk data passes as it came, a large part straight to the caller.
      if (std::uint64_t ahead = chunks_->data_ahead(); ahead > 0 && !has_buffered()) {
        ssize_t n = read_raw(ptr, static_cast<std::size_t>(std::min<std::uint64_t>(size, ahead)));
        if (n > 0) chunks_->passed(static_cast<std::uint64_t>(n));
        return n;
      }
      if (budget_ == 0) return cut();
      if (!has_buffered()) {
        if (ssize_t n = receive(); n <= 0) return n;
      }
      std::string_view in = buffered().substr(0, budget_);
      std::size_t used = chunks_->take(in, plain_);
      pos_ += used;
      budget_ -= used;
      if (chunks_->failed()) return cut();
    }
    std::size_t take = std::min(size, plain_.size() - plain_pos_);
    std::memcpy(ptr, plain_.data() + plain_pos_, take);
    plain_pos_ += take;
    return static_cast<ssize_t>(take);
  }

  int fd_;
  const ServerLimits& limits_;
  Clock::time_point deadline_{};
  std::size_t budget_ = 0;
  bool cut_off_ = false;
  std::string buf_;
  std::size_t pos_ = 0;
  bool in_body_ = false;
  std::uint64_t body_length_ = 0;  // declared, when not chunked
  std::uint64_t body_read_ = 0;    // handed to the library
  std::optional<support::ChunkedBodyReader> chunks_;
  std::string plain_;  // the chunked body's plain form, read and not yet handed on
  std::size_t plain_pos_ = 0;
};

BoundedHttpServer::BoundedHttpServer(ServerLimits limits) : limits_(limits) {
  new_task_queue = [this] {
    auto* w = new Workers(limits_, workers_);
    if (is_long_) w->limit_long_jobs(long_at_once_);
    return w;
  };
  set_keep_alive_max_count(limits_.keep_alive_requests);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits_.keep_alive_idle).count());
  // Routes without a content reader read bodies through the library: the same cap applies.
  set_payload_max_length(limits_.max_body_bytes);
  Server::set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return gate_ ? gate_(req, res) : HandlerResponse::Unhandled;
  });
  // An answer after which the connection closes says so, the library's own answers included (to
  // a head it could not read, or a request whose body it did not read to its end).
  Server::set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!t_connection || !t_connection->closes()) return;
    t_connection->must_close = true;
    res.headers.erase("Keep-Alive");
    if (res.get_header_value("Connection") != "close") {
      res.headers.erase("Connection");
      res.set_header("Connection", "close");
    }
  });
  set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (gate_ && gate_(req, res) == HandlerResponse::Handled) {
      // This answer goes out without the usual framing step: it must say its own length.
      res.set_header("Content-Length", std::to_string(res.body.size()));
      return res.status;
    }
    return 100;
  });
}

BoundedHttpServer::~BoundedHttpServer() = default;

void BoundedHttpServer::set_gate(Gate gate) { gate_ = std::move(gate); }

void BoundedHttpServer::set_long_requests(std::function<bool(std::string_view)> is_long,
                                          std::size_t at_once) {
  is_long_ = std::move(is_long);
  long_at_once_ = at_once;
}

void BoundedHttpServer::raise_backlog() {
  socket_t sock = svr_sock_;
  // Listening again on a listening socket only changes the length of its queue.
  if (sock != INVALID_SOCKET) ::listen(sock, limits_.listen_backlog);
}

void BoundedHttpServer::close_after_answer() {
  if (t_connection) t_connection->must_close = true;
}

void BoundedHttpServer::refuse(httplib::Response& res, int status, const std::string& text,
                               const char* content_type) {
  res.status = status;
  res.set_content(text, content_type);
  res.set_header("Connection", "close");
  close_after_answer();
}

std::string BoundedHttpServer::too_large_text() const {
  return "The request is larger than the " + std::to_string(limits_.max_body_bytes >> 20) +
         " MiB that Kalvix Lite accepts.";
}

bool BoundedHttpServer::read_body(const httplib::ContentReader& reader, std::string& body,
                                  httplib::Response& res) const {
  bool too_large = false;
  bool ok = reader([&](const char* data, size_t length) {
    if (body.size() + length > limits_.max_body_bytes) {
      too_large = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (too_large) {
    body.clear();
    refuse(res, 413, too_large_text());
    return false;
  }
  if (!ok) {
    body.clear();
    refuse(res, 400, "The request could not be read.");
    return false;
  }
  return true;
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
  Workers* workers = workers_.load();
  if (!t_accepting || !workers || open_.load() >= limits_.max_connections) {
    // Over the connection limit: a short answer without waiting or reading, then close.
    static const std::string kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 45\r\nConnection: close\r\n\r\n"
        "Too many connections. Try again in a moment.\n";
    ::send(sock, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }
  ++open_;
  // Answers are small and each is one write: sent at once rather than held back to be joined
  // with a next write that never comes (which costs some 40 ms per kept-alive request).
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  park(sock, {}, 0);
  return true;
}

void BoundedHttpServer::park(socket_t sock, std::string bytes, std::size_t served) {
  Workers* workers = workers_.load();
  if (!workers) {
    close_connection(sock, false);
    return;
  }
  workers->reader.add(
      sock, std::move(bytes), [this, workers, served](int fd, std::string head, bool ready) {
        if (!ready) {
          // Silent, too slow, too large, closed, or the server is stopping.
          close_connection(fd, false);
          return;
        }
        const bool long_request = is_long(head);
        auto job = [this, fd, served, long_request, head = std::move(head)]() mutable {
          serve(fd, std::move(head), served, long_request);
        };
        if (!workers->submit(std::move(job), long_request)) {
          close_connection(fd, false);
        }
      });
}

void BoundedHttpServer::serve(socket_t sock, std::string bytes, std::size_t served,
                              bool long_request) {
  // Taken off the queue after the server stopped: closed without an answer.
  if (svr_sock_ == INVALID_SOCKET) {
    close_connection(sock, false);
    return;
  }
  ConnectionState state;
  t_connection = &state;
  GuardedStream stream(sock, limits_, std::move(bytes));
  state.body_whole = [&stream] { return stream.body_whole(); };
  bool keep = false;
  bool first = true;
  for (; served < limits_.keep_alive_requests; ++served, first = false) {
    // A client that keeps its connection alive mostly sends its next request at once: a
    // moment's wait for it spares two hand-overs. Beyond that moment a worker reads no head:
    // the connection waits on the head reader until its next head is whole.
    if (!first && !support::request_head_length(stream.buffered()) &&
        !stream.take_in(kNextRequestWait, limits_.max_header_bytes)) {
      break;
    }
    if (!support::request_head_length(stream.buffered()) ||
        (!first && is_long(stream.buffered()) != long_request)) {
      keep = true;
      break;
    }
    // A request that does not say in one way where its body ends is refused before the library
    // reads it: read one way here and another by whoever sent it, the bytes after it would be
    // taken for a request of their own.
    const std::string_view head = stream.buffered().substr(
        0, support::request_head_length(stream.buffered()).value_or(std::string_view::npos));
    if (std::optional<std::string_view> fault = support::request_framing_fault(head)) {
      refuse_unread(stream, *fault);
      state.must_close = true;
      break;
    }
    stream.begin(limits_.header_time, limits_.max_header_bytes);
    bool last = served + 1 == limits_.keep_alive_requests;
    bool closed_by_client = false;
    state.head_taken = false;
    ++in_progress_;
    bool ok = process_request(stream, last, closed_by_client, [&](httplib::Request& req) {
      state.head_taken = true;
      // Chunks in a request of HTTP/1.0, which has none: its body may have been read another
      // way on its path here, so the connection ends with this answer (RFC 9112, section 6.1).
      if (req.version == "HTTP/1.0" && req.has_header("Transfer-Encoding")) state.must_close = true;
      // The headers are in: from here on the body's limits apply.
      stream.begin_body(limits_.body_time, limits_.max_body_bytes + kFramingAllowance,
                        is_chunked(req), declared_length(req));
      // Answers to commands are not compressed: on the loopback it costs more time than
      // it saves, and much more for a long list.
      if (req.method != "GET" && req.method != "HEAD") req.headers.erase("Accept-Encoding");
    });
    --in_progress_;
    // The connection goes on only after a request that the library read whole, its body to the
    // end and no further (the answer said so already; this holds should it not have gone out).
    if (state.closes()) state.must_close = true;
    if (!ok || closed_by_client || last || state.must_close || stream.cut_off()) break;
  }
  t_connection = nullptr;
  if (keep && svr_sock_ != INVALID_SOCKET) {
    park(sock, stream.take_buffered(), served);
    return;
  }
  close_connection(sock, state.must_close || stream.cut_off());
}

void BoundedHttpServer::refuse_unread(GuardedStream& stream, std::string_view text) {
  const std::string answer =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
      std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + std::string(text);
  for (std::size_t sent = 0; sent < answer.size();) {
    const ssize_t n = stream.write(answer.data() + sent, answer.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void BoundedHttpServer::close_connection(socket_t sock, bool drain) {
  if (drain) {
    // The client may still be sending what was not read: stop writing, take in a little of
    // what it sends so that the answer reaches it before the connection resets, then close.
    ::shutdown(sock, SHUT_WR);
    char sink[16 * 1024];
    auto until = Clock::now() + std::chrono::seconds(1);
    std::size_t drained = 0;
    while (drained < limits_.max_body_bytes) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0 || wait_for(sock, POLLIN, left) <= 0) break;
      ssize_t n = ::recv(sock, sink, sizeof sink, MSG_DONTWAIT);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  --open_;
}

}  // namespace kalvix::platform
