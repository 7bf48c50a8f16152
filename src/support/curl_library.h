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
// loaded, with a sentence in `why` when given: "The libcurl library could not be loaded: " and
// the loader's own reason (dlerror's text, which names the file and what is wrong with it).
const CurlLibrary* curl_library(std::string* why = nullptr);

// The loading itself, by file name ("libcurl.so.4" for curl_library): not kept, so each call
// loads again. nullptr with the sentence in `why` when the library cannot be loaded.
const CurlLibrary* load_curl_library(const char* file_name, std::string* why);

// The sentence of a library that could not be loaded, for `reason`.
std::string curl_not_loaded_text(const std::string& reason);

}  // namespace kalvix::support
