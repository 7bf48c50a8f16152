// The HTTP client of installation sync (and of report sync): GET only, plain http, no proxy,
// no redirects, each request limited from connecting until its body has been read, and its
// answer capped in size. Failures are described in the words the sync messages carry.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kalvix::sync {

struct HttpGetResult {
  enum class Outcome {
    kOk,          // a 2xx or 3xx answer with its whole body
    kNoResponse,  // nothing came back: refused, unreachable, or the limit passed first
    kStatus,      // the host answered 400 to 599
    kBodyError,   // the answer started but its body could not be read to its end (or was too large)
    kBadUrl,      // the URL cannot be used for a request
    kCancelled,   // stopped by the caller
    kNoLibrary,   // libcurl could not be loaded: no request can be made at all
  };
  Outcome outcome = Outcome::kNoResponse;
  long status = 0;
  std::string body;
  // "error sending request for url (...)", "HTTP status client error (404 Not Found) for url
  // (...)", "request or response body error" or "builder error"; for kNoLibrary the sentence
  // of support::curl_library, with the loader's reason.
  std::string description;
  std::string url;  // the full request URL, query included

  bool ok() const { return outcome == Outcome::kOk; }
};

// The answer of a GET that could not be made because libcurl could not be loaded, `why` being
// the loader's sentence.
HttpGetResult library_missing_result(const std::string& why);

struct HttpClientLimits {
  std::chrono::milliseconds total{20000};
  std::size_t max_body_bytes = 256 * 1024 * 1024;
};

// GET base_url + path with the query parameters form-encoded. `cancel`, when given and set,
// stops the transfer.
HttpGetResult http_get(const std::string& base_url, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& query,
                       const HttpClientLimits& limits = {},
                       const std::atomic<bool>* cancel = nullptr);

// "Not Found" for 404 and so on; empty when the code has no standard phrase.
std::string http_reason_phrase(long status);

}  // namespace kalvix::sync
