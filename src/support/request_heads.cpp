/*
 * Collects HTTP request heads from many connections on one epoll thread, and checks how requests
 * state where their bodies end. Connections enter through add(), which queues them under a mutex
 * and wakes the thread through an eventfd; run() then reads each until progress_of finds it ready
 * or too large, or its deadline passes, and passes the descriptor to its callback.
 * request_framing_fault and ChunkedBodyReader keep no tie to that thread: the first judges a head
 * as a whole, the second rewrites a chunked body piece by piece.
 */
#include "support/request_heads.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace kalvix::support {

namespace {

using Clock = std::chrono::steady_clock;

// Only `a` is lowered, and only its ASCII letters, so `b` must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A carriage return is cut only at the end, where it remains after a line was split at its LF.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The body length a head declares: 0 without one; nullopt when it is sent in chunks or its
// length cannot be read (the worker then reads or refuses it under its own limits).
std::optional<std::size_t> declared_body_length(std::string_view head) {
  // Starting at the first LF skips the request line, which may hold a colon of its own.
  std::size_t at = head.find('\n');
  while (at != std::string_view::npos && at + 1 < head.size()) {
    std::size_t end = head.find('\n', at + 1);
    if (end == std::string_view::npos) break;
    std::string_view line = head.substr(at + 1, end - at - 1);
    at = end;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimmed(line.substr(colon + 1));
    if (equals_ignoring_case(name, "transfer-encoding")) return std::nullopt;
    if (!equals_ignoring_case(name, "content-length")) continue;
    // Twelve digits reach at most 999999999999, so the sum below stays well inside a 64-bit size.
    if (value.empty() || value.size() > 12) return std::nullopt;
    std::size_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
  }
  return 0;
}

enum class Progress { kWaiting, kReady, kTooLarge };

// Without a whole head, the bytes held decide alone: at the limit the request is too large, below
// it more may come.
Progress progress_of(const std::string& bytes, const RequestHeadReader::Limits& limits) {
  std::optional<std::size_t> head = request_head_length(bytes);
  if (!head) return bytes.size() >= limits.max_bytes ? Progress::kTooLarge : Progress::kWaiting;
  if (!limits.with_declared_body) return Progress::kReady;
  std::optional<std::size_t> body = declared_body_length(std::string_view(bytes).substr(0, *head));
  // A body that cannot be waited for here is the worker's to refuse.
  if (!body || *body > limits.max_bytes - std::min(*head, limits.max_bytes)) {
    return Progress::kReady;
  }
  return bytes.size() >= *head + *body ? Progress::kReady : Progress::kWaiting;
}

// A token's characters (RFC 9110, section 5.6.2): what a field name is made of.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// What a field value may hold (RFC 9110, section 5.5): visible characters, white space and bytes
// past ASCII; no control character (a NUL above all, which a reader may take for the value's
// end).
bool is_value_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7f);
}

}  // namespace

std::optional<std::string_view> request_framing_fault(std::string_view head) {
  // Every line ends with CR LF and holds no other CR: a reader that ends lines at a bare LF, or
  // skips such a line, would read other headers than the ones checked here.
  constexpr std::string_view kLineEnds =
      "A request's lines must each end with a carriage return and a line feed.";
  std::size_t first_end = head.find('\n');
  // The test for position 0 comes before the look at the byte in front of the LF, which would
  // otherwise lie outside the text.
  if (first_end == std::string_view::npos || first_end == 0 || head[first_end - 1] != '\r' ||
      head.substr(0, first_end - 1).find('\r') != std::string_view::npos) {
    return kLineEnds;
  }
  // Counted over the whole head and added up at the end, so two equal Content-Length lines are
  // refused just like one of each header.
  int lengths = 0;
  int codings = 0;
  std::size_t at = first_end;  // past the request line
  while (at != std::string_view::npos && at + 1 < head.size()) {
    std::size_t end = head.find('\n', at + 1);
    std::string_view line =
        head.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    at = end;
    if (line.empty() || line.back() != '\r') return kLineEnds;
    line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return kLineEnds;
    if (line.empty()) break;  // the blank line that ends the head
    std::size_t colon = line.find(':');
    // A leading space or tab would mark a folded line. The name must consist of name characters
    // right up to the colon, so "Content-Length : 5" is refused for its space.
    if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos ||
        colon == 0 || !std::all_of(line.begin(), line.begin() + colon, is_name_char)) {
      return "A request's header lines must each hold a name, a colon and a value.";
    }
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimmed(line.substr(colon + 1));
    if (!std::all_of(value.begin(), value.end(), is_value_char)) {
      return "A request's header values must not hold control characters.";
    }
    if (equals_ignoring_case(name, "content-length")) {
      ++lengths;
      // The empty value needs its own test, because all_of answers true for no characters.
      if (value.empty() ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "A request must state its length as a number of bytes.";
      }
    } else if (equals_ignoring_case(name, "transfer-encoding")) {
      ++codings;
      if (!equals_ignoring_case(value, "chunked")) {
        return "A request's body must be sent with its length or in chunks, and in no other "
               "coding.";
      }
    }
  }
  if (lengths + codings > 1) return "A request must state its length once.";
  return std::nullopt;
}

// A state machine whose state lives in the object, so the input may be split anywhere, even
// between a CR and its LF. Chunk data is copied in runs and everything else is taken a byte at a
// time. The byte that causes a fault counts as taken.
std::size_t ChunkedBodyReader::take(std::string_view in, std::string& out) {
  auto hex_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < in.size() && state_ != State::kDone && state_ != State::kFailed) {
    if (state_ == State::kData) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size() - i));
      out.append(in.substr(i, n));
      i += n;
      passed(n);
      continue;
    }
    const char c = in[i++];
    // Failure is the default: a byte that no branch below accepts ends the reading for good.
    State next = State::kFailed;
    switch (state_) {
      case State::kSize:
        if (int v = hex_value(c); v >= 0) {
          // Leading zeros count in digits_, which proves that a size was given, but not in
          // significant_, which guards against overflow: 15 hexadecimal digits need 60 of the 64
          // bits. "001A" gives four digits, two significant, and a size of 26.
          ++digits_;
          if (significant_ > 0 || v > 0) {
            // Far beyond any body this program takes; more digits could not be reckoned.
            if (++significant_ > 15) break;
            size_ = size_ * 16 + static_cast<std::uint64_t>(v);
          }
          next = State::kSize;
        } else if (digits_ > 0) {
          if (c == ';') next = State::kExtension;
          if (c == ' ' || c == '\t') next = State::kSizeSpace;
          if (c == '\r') next = State::kSizeLf;
        }
        break;
      case State::kSizeSpace:
        if (c == ' ' || c == '\t') next = State::kSizeSpace;
        if (c == ';') next = State::kExtension;
        break;
      case State::kExtension:
        if (c == '\r') next = State::kSizeLf;
        if (is_value_char(c)) next = State::kExtension;
        break;
      case State::kSizeLf:
        if (c != '\n') break;
        // The last chunk's line is written here, and the blank line after it only in kEndLf, once
        // the trailers have been checked.
        if (size_ == 0) {
          out += "0\r\n";
          next = State::kTrailerStart;
        } else {
          // The digits come out lowest first and are then written in reverse: 26 yields "a", "1"
          // and goes out as "1a". The size is above 0 here, so there is at least one digit.
          char hex[17];
          int len = 0;
          for (std::uint64_t v = size_; v > 0; v >>= 4) hex[len++] = "0123456789abcdef"[v & 15];
          while (len > 0) out += hex[--len];
          out += "\r\n";
          left_ = size_;
          next = State::kData;
        }
        break;
      case State::kDataCr:
        if (c == '\r') next = State::kDataLf;
        break;
      case State::kDataLf:
        if (c != '\n') break;
        out += "\r\n";
        // The size line's counters must start afresh, or the next chunk's digits would be added to
        // this one's size.
        size_ = 0;
        digits_ = 0;
        significant_ = 0;
        next = State::kSize;
        break;
      case State::kTrailerStart:
        // A CR where a trailer name could start means the blank line that ends the body. Trailer
        // bytes are checked but not written to `out`.
        if (c == '\r') next = State::kEndLf;
        if (is_name_char(c)) next = State::kTrailerName;
        break;
      case State::kTrailerName:
        if (is_name_char(c)) next = State::kTrailerName;
        if (c == ':') next = State::kTrailerValue;
        break;
      case State::kTrailerValue:
        if (c == '\r') next = State::kTrailerLf;
        if (is_value_char(c)) next = State::kTrailerValue;
        break;
      case State::kTrailerLf:
        if (c == '\n') next = State::kTrailerStart;
        break;
      case State::kEndLf:
        if (c != '\n') break;
        out += "\r\n";
        next = State::kDone;
        break;
      case State::kData:
      case State::kDone:
      case State::kFailed:
        break;
    }
    state_ = next;
  }
  return i;
}

// Called by take() for data it copied, and by a reader that forwarded the data itself. Reaching 0
// moves on to the CR LF that must follow the data.
void ChunkedBodyReader::passed(std::uint64_t n) {
  if (state_ != State::kData) return;
  left_ -= std::min(n, left_);
  if (left_ == 0) state_ = State::kDataCr;
}

// Takes whichever blank line ends first. For "GET / HTTP/1.1" followed by CR LF CR LF the match is
// at 14 and the length is 18. Heads with bare LF line ends are found as well, and it is
// request_framing_fault that refuses them.
std::optional<std::size_t> request_head_length(std::string_view bytes) {
  std::size_t crlf = bytes.find("\r\n\r\n");
  std::size_t lf = bytes.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf + 2 <= lf)) {
    return crlf + 4;
  }
  return lf + 2;
}

// One waiting connection. It belongs to incoming_ as a raw pointer until run() takes it into a
// unique_ptr. `finished` marks it for removal later, because events already fetched may still
// point to it.
struct RequestHeadReader::Parked {
  int fd = -1;
  std::string bytes;
  Done done;
  bool heard = false;                 // a byte has come
  Clock::time_point head_deadline{};  // set by the first byte
  Clock::time_point deadline{};
  bool finished = false;
};

RequestHeadReader::RequestHeadReader(Limits limits) : limits_(limits) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The null pointer marks the wake descriptor; a connection's events carry its Parked.
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  // Started last, since run() uses both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

RequestHeadReader::~RequestHeadReader() {
  // The thread must have ended before the descriptors it waits on are closed.
  stop();
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void RequestHeadReader::add(int fd, std::string bytes, Done done) {
  {
    // The check and the push share one lock with run()'s swap, so a connection is either seen by
    // the thread or refused here. The write wakes a thread that may be sleeping without a timeout.
    std::lock_guard lock(mu_);
    if (!stopping_) {
      auto* p = new Parked;
      p->fd = fd;
      p->bytes = std::move(bytes);
      p->done = std::move(done);
      incoming_.push_back(p);
      ++parked_;
      std::uint64_t one = 1;
      ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
      (void)ignored;
      return;
    }
  }
  // Runs after the lock is released, so the callback may use this reader again.
  done(fd, std::move(bytes), false);
}

void RequestHeadReader::stop() {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      stopping_ = true;
      std::uint64_t one = 1;
      ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
      (void)ignored;
    }
  }
  // A callback that calls stop() is on the reader's own thread, which cannot join itself; the loop
  // then ends after the callback returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RequestHeadReader::run() {
  std::vector<std::unique_ptr<Parked>> parked;
  // The descriptor leaves epoll before the callback gets it, since from then on the callback may
  // close it and its number may be used again. It must run only once for each connection.
  auto finish = [&](Parked& p, bool ready) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, p.fd, nullptr);
    p.finished = true;
    --parked_;
    Done done = std::move(p.done);
    done(p.fd, std::move(p.bytes), ready);
  };
  // Each arrival moves the deadline on by `pause`, but not past the head's own. With the default
  // limits and a first byte at 0 s, the deadline is 5 s; bytes at 4 s move it to 9 s, and bytes at
  // 8 s only to 10 s.
  auto heard_now = [&](Parked& p, Clock::time_point now) {
    if (!p.heard) {
      p.heard = true;
      p.head_deadline = now + limits_.head_time;
    }
    p.deadline = std::min(p.head_deadline, now + limits_.pause);
  };
  // What came in so far decides: handed on, refused, or waited for.
  auto look = [&](Parked& p) {
    switch (progress_of(p.bytes, limits_)) {
      case Progress::kReady:
        finish(p, true);
        break;
      case Progress::kTooLarge:
        finish(p, false);
        break;
      case Progress::kWaiting:
        break;
    }
  };
  epoll_event events[64];
  char chunk[16 * 1024];
  for (;;) {
    std::vector<Parked*> arrived;
    bool stopping;
    {
      // Only the swap is done under the lock. Callbacks run without it, so one that calls add()
      // does not block on this mutex.
      std::lock_guard lock(mu_);
      arrived.swap(incoming_);
      stopping = stopping_;
    }
    Clock::time_point now = Clock::now();
    for (Parked* raw : arrived) {
      parked.emplace_back(raw);
      Parked& p = *raw;
      if (stopping) {
        finish(p, false);
        continue;
      }
      p.deadline = now + limits_.first_byte_time;
      if (!p.bytes.empty()) heard_now(p, now);
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      // The pointer stays valid when the vector grows, because only the unique_ptrs move and not
      // the object.
      ev.data.ptr = raw;
      if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, p.fd, &ev) != 0) {
        finish(p, false);
        continue;
      }
      // Bytes left over from an earlier request may already hold a whole head, and the peer may
      // send nothing more to raise an event.
      if (!p.bytes.empty()) look(p);
    }
    // Later calls to add() see stopping_ and answer directly, so nothing can be left in incoming_
    // after this.
    if (stopping) {
      for (auto& p : parked) {
        if (!p->finished) finish(*p, false);
      }
      return;
    }
    parked.erase(std::remove_if(parked.begin(), parked.end(), [](auto& p) { return p->finished; }),
                 parked.end());

    int timeout = -1;
    if (!parked.empty()) {
      Clock::time_point first = parked.front()->deadline;
      for (auto& p : parked) first = std::min(first, p->deadline);
      // The cast cuts off part milliseconds, so one is added: 2.7 ms left waits 3 ms, not 2, which
      // would wake the loop just before the deadline.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count() + 1;
      timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
    }
    int n = ::epoll_wait(epoll_fd_, events, 64, timeout);
    if (n < 0 && errno != EINTR) n = 0;
    now = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (events[i].data.ptr == nullptr) {
        // Reading resets the eventfd's counter; left unread, it would make every later wait return
        // at once. The new arrivals are picked up at the top of the loop.
        std::uint64_t count;
        ssize_t ignored = ::read(wake_fd_, &count, sizeof count);
        (void)ignored;
        continue;
      }
      Parked& p = *static_cast<Parked*>(events[i].data.ptr);
      if (p.finished) continue;
      // Never more than the limit: what comes after a whole head stays for the worker too.
      std::size_t room =
          limits_.max_bytes > p.bytes.size() ? limits_.max_bytes - p.bytes.size() : 1;
      ssize_t got;
      do {
        // Does not block, since one silent connection would hold up all the others on this thread.
        got = ::recv(p.fd, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
      } while (got < 0 && errno == EINTR);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got <= 0) {
        finish(p, false);  // closed by the peer, or broken
        continue;
      }
      p.bytes.append(chunk, static_cast<std::size_t>(got));
      heard_now(p, now);
      look(p);
    }
    // Deadlines are checked after the reads, so bytes that came in this round count before a
    // connection is given up.
    for (auto& p : parked) {
      if (!p->finished && p->deadline <= now) finish(*p, false);
    }
    // Removed only now, when no event of this round can refer to them any more.
    parked.erase(std::remove_if(parked.begin(), parked.end(), [](auto& p) { return p->finished; }),
                 parked.end());
  }
}

}  // namespace kalvix::support
