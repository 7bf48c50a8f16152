/*
 * Makes one blocking GET through a libcurl loaded at run time and sorts the result into an outcome
 * with a description. http_get builds the URL, points libcurl's callbacks at a Transfer on its own
 * stack, and runs the request. The callbacks collect the body and status and can stop the
 * transfer; afterwards the Transfer and libcurl's return code together decide the outcome. The
 * order of those checks matters, because an error status takes precedence over a body that failed
 * to arrive.
 */
#include "sync/http_client.h"

#include <memory>

#include "support/curl_library.h"

namespace kalvix::sync {
namespace {

// Carries the library table because cleanup, too, is called through the loaded library.
struct CurlDeleter {
  const support::CurlLibrary* lib;
  void operator()(CURL* c) const { lib->easy_cleanup(c); }
};

// State shared between http_get and the callbacks during one transfer.
struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
  bool headers_done = false;  // a final (not 1xx) status line and its headers have arrived
  long status = 0;
  const std::atomic<bool>* cancel = nullptr;
};

// Returning a count other than `len` makes libcurl abort, and `too_large` records why. With a cap
// of 100 and 90 bytes held, a chunk of 10 is taken and a chunk of 20 is refused whole.
std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (t->body.size() + len > t->cap) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, len);
  return len;
}

std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  std::string line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    std::size_t sp = line.find(' ');
    t->status = sp == std::string::npos ? 0 : std::atol(line.c_str() + sp + 1);
    t->headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    // The blank line after an interim answer such as 100 does not count; the final status line
    // comes later and replaces the status.
    if (t->status >= 200) t->headers_done = true;
  }
  return len;
}

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
int xferinfo_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->cancel && t->cancel->load()) ? 1 : 0;
}

// libcurl allocates the escaped text, so it is copied and then released with libcurl's own free. A
// failed escape yields an empty string.
std::string escape(const support::CurlLibrary& cu, CURL* c, const std::string& text) {
  char* out = cu.easy_escape(c, text.c_str(), static_cast<int>(text.size()));
  std::string s = out ? out : "";
  cu.free(out);
  return s;
}

}  // namespace

// An empty phrase makes http_get leave it out of the description, giving "(499)" rather than "(404
// Not Found)".
std::string http_reason_phrase(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

HttpGetResult library_missing_result(const std::string& why) {
  HttpGetResult result;
  result.outcome = HttpGetResult::Outcome::kNoLibrary;
  result.description = why;
  return result;
}

HttpGetResult http_get(const std::string& base_url, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& query,
                       const HttpClientLimits& limits, const std::atomic<bool>* cancel) {
  HttpGetResult result;
  std::string why;
  const support::CurlLibrary* lib = support::curl_library(&why);
  if (!lib) return library_missing_result(why);
  const support::CurlLibrary& cu = *lib;
  // Owned from here on, so each return below frees the handle.
  std::unique_ptr<CURL, CurlDeleter> curl(cu.easy_init(), CurlDeleter{lib});
  if (!curl) {
    result.outcome = HttpGetResult::Outcome::kBadUrl;
    result.description = "builder error";
    return result;
  }
  CURL* c = curl.get();
  std::string url = base_url + path;
  // Names and values are both escaped: `since` 2026-01-01T00:00:00.000Z followed by `counter`
  // RPN-202612:42 gives ?since=2026-01-01T00%3A00%3A00.000Z&counter=RPN-202612%3A42.
  for (std::size_t i = 0; i < query.size(); ++i) {
    url +=
        (i == 0 ? "?" : "&") + escape(cu, c, query[i].first) + "=" + escape(cu, c, query[i].second);
  }
  result.url = url;

  Transfer t;
  t.cap = limits.max_body_bytes;
  t.cancel = cancel;
  long total_ms = static_cast<long>(limits.total.count());
  cu.easy_setopt(c, CURLOPT_URL, url.c_str());
  cu.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  // A redirect is not followed; its 3xx answer comes back to the caller as kOk.
  cu.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // System proxy settings are ignored: the host is reached directly over the Tailnet.
  cu.easy_setopt(c, CURLOPT_PROXY, "");
  cu.easy_setopt(c, CURLOPT_NOPROXY, "*");
  cu.easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
  cu.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, total_ms);
  // Keeps libcurl from using signals for timeouts, which would not suit a program with several
  // threads.
  cu.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Lets libcurl refuse at once an answer whose declared length is over the cap; write_cb enforces
  // the same cap when no length is declared.
  cu.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  cu.easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  cu.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  cu.easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
  cu.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  cu.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, xferinfo_cb);
  cu.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress reporting is off by default, and without this line xferinfo_cb would not be called
  // and `cancel` would have no effect.
  cu.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = cu.easy_perform(c);

  const std::string for_url = " for url (" + url + ")";
  // Both conditions are needed: a flag set just after the transfer finished does not discard a
  // complete answer.
  if (cancel && cancel->load() && rc == CURLE_ABORTED_BY_CALLBACK) {
    result.outcome = HttpGetResult::Outcome::kCancelled;
    result.description = "error sending request" + for_url;
    return result;
  }
  if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL ||
      rc == CURLE_BAD_FUNCTION_ARGUMENT) {
    result.outcome = HttpGetResult::Outcome::kBadUrl;
    result.description = "builder error";
    return result;
  }
  result.status = t.status;
  // Tested before `rc`, so a 404 whose body was cut off or too large is still reported as a 404.
  // `headers_done` makes sure that the status belongs to a final answer.
  if (t.headers_done && t.status >= 400 && t.status <= 599) {
    // Rejected: the status says it, whatever became of the body.
    result.outcome = HttpGetResult::Outcome::kStatus;
    std::string phrase = http_reason_phrase(t.status);
    result.description =
        std::string(t.status < 500 ? "HTTP status client error (" : "HTTP status server error (") +
        std::to_string(t.status) + (phrase.empty() ? "" : " " + phrase) + ")" + for_url;
    return result;
  }
  if (rc != CURLE_OK) {
    // Separates an answer that began and then failed from no answer at all: a timeout in the
    // middle of the body is kBodyError, one while connecting is kNoResponse.
    if (t.headers_done || t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      result.outcome = HttpGetResult::Outcome::kBodyError;
      result.description = "request or response body error";
    } else {
      result.outcome = HttpGetResult::Outcome::kNoResponse;
      result.description = "error sending request" + for_url;
    }
    return result;
  }
  // The body is handed over only here; the failure outcomes leave it empty.
  result.outcome = HttpGetResult::Outcome::kOk;
  result.body = std::move(t.body);
  return result;
}

}  // namespace kalvix::sync
