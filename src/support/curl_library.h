#pragma once

// libcurl, opened on first use. Only outgoing requests (LAN sync pulls, updates) need it, and
// linking it loads it with its thirty-odd libraries (TLS, Kerberos, LDAP, SSH, IDN) at every
// start of the program, before the first answer.
#include <curl/curl.h>

#include <string>

namespace kalvix::support {

struct CurlLibrary {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  char* (*easy_escape)(CURL*, const char*, int);
  void (*free)(void*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
};

// The library, loaded and globally initialised once (thread-safe); nullptr when it cannot be
// loaded, with the loader's reason in `why` when given.
const CurlLibrary* curl_library(std::string* why = nullptr);

}  // namespace kalvix::support
