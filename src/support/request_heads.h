// Reading HTTP request heads without a thread per connection: accepted connections wait on one
// thread of their own (epoll) until their request head is whole, and only then go to a worker.
// A connection that sends nothing, or sends its head a byte at a time, holds no worker: it
// costs a descriptor and a little memory until its time limit ends it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kalvix::support {

// The length of the request head at the start of `bytes` (request line and headers with the
// blank line that ends them), or nullopt while it is not whole.
std::optional<std::size_t> request_head_length(std::string_view bytes);

// Why a request head (`head`: its request line and header lines) does not say in one way only
// where its body ends, or nothing when it does (RFC 9112, sections 5, 6.1 and 6.3): it states its
// length twice (Content-Length with Transfer-Encoding, or Content-Length or Transfer-Encoding
// twice, even with the same value), a Content-Length that is not a plain number of bytes (a sign,
// a list, anything but digits), a transfer coding other than chunked alone, or a header line that
// two readers could take two ways (a name with white space or other characters a name cannot
// hold, a line without a colon, a line folded onto the one before, a line of the head that does
// not end with CR LF or holds a CR of its own, a value holding a NUL or another control
// character but the tab, RFC 9110 section 5.5). Such a request is answered 400
// and its connection closed, so that nothing sent after it is taken for another request. The
// answer is a sentence for the client.
std::optional<std::string_view> request_framing_fault(std::string_view head);

// Reads a chunked request body strictly as it comes (RFC 9112, section 7.1): each chunk's size
// in hexadecimal digits only (leading zeros and either case allowed; no sign, prefix or white
// space before it), then an optional extension after ";", CR LF, the chunk's data and CR LF;
// after the last chunk (size 0) trailer lines, each a name, a colon and a value, and CR LF. What
// it passes on is the same body written plainly: each size in hexadecimal without extension, the
// data, and the last chunk without trailers, so a reader that takes looser forms still reads it
// one way only. Any other byte is a fault: where such a body ends cannot be told, so nothing after
// it on its connection may be taken for a request.
class ChunkedBodyReader {
 public:
  // Takes what it can of `in`, never past the body's end, and appends its plain form to `out`;
  // answers how many bytes of `in` it took. After a fault it takes nothing more.
  std::size_t take(std::string_view in, std::string& out);
  bool done() const { return state_ == State::kDone; }
  bool failed() const { return state_ == State::kFailed; }
  // Bytes of chunk data that come next, which a reader may pass on directly (see passed).
  std::uint64_t data_ahead() const { return state_ == State::kData ? left_ : 0; }
  // `n` bytes of chunk data (at most data_ahead()) were passed on directly.
  void passed(std::uint64_t n);

 private:
  enum class State {
    kSize,       // the size's digits
    kSizeSpace,  // white space after them, before an extension
    kExtension,  // from ";" to the line's end
    kSizeLf,     // the LF that ends the size line
    kData,       // the chunk's data
    kDataCr,     // the CR LF after the data
    kDataLf,
    kTrailerStart,  // a trailer line, or the CR LF that ends the body
    kTrailerName,
    kTrailerValue,
    kTrailerLf,
    kEndLf,
    kDone,
    kFailed,
  };
  State state_ = State::kSize;
  std::uint64_t size_ = 0;
  int digits_ = 0;       // digits of the size read, leading zeros included
  int significant_ = 0;  // digits after the leading zeros
  std::uint64_t left_ = 0;
};

class RequestHeadReader {
 public:
  struct Limits {
    std::chrono::milliseconds first_byte_time{5000};  // silence allowed before the first byte
    std::chrono::milliseconds head_time{10000};       // for the whole head, from its first byte
    std::chrono::milliseconds pause{5000};            // longest silence once bytes come
    std::size_t max_bytes = 64 * 1024;                // the head (and a declared body)
    // Also wait for the body that a Content-Length header declares, when it fits in max_bytes.
    bool with_declared_body = false;
  };
  // Runs on the reader's thread and takes the descriptor over either way: `ready` with the bytes
  // read so far (the whole head, perhaps more), or not ready when the connection timed out, sent
  // more than allowed, was closed by the peer, or the reader stopped.
  using Done = std::function<void(int fd, std::string bytes, bool ready)>;

  explicit RequestHeadReader(Limits limits);
  ~RequestHeadReader();
  RequestHeadReader(const RequestHeadReader&) = delete;
  RequestHeadReader& operator=(const RequestHeadReader&) = delete;

  // Parks a connection until its head is in. `bytes` are what was already read from it (what a
  // kept-alive connection sent after its last request). After stop(), `done` runs at once, not
  // ready, on the calling thread.
  void add(int fd, std::string bytes, Done done);
  // Connections parked right now.
  std::size_t parked() const { return parked_.load(); }
  // Ends every parked connection (not ready) and the thread; waits for both.
  void stop();

 private:
  struct Parked;
  void run();

  const Limits limits_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex mu_;
  std::vector<Parked*> incoming_;
  bool stopping_ = false;
  std::atomic<std::size_t> parked_{0};
  std::thread thread_;
};

}  // namespace kalvix::support
