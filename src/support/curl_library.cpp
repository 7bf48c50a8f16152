#include "support/curl_library.h"

#include <dlfcn.h>

namespace kalvix::support {
namespace {

struct Loaded {
  CurlLibrary lib{};
  bool ok = false;
  std::string why;
};

template <class F>
bool bind(void* handle, const char* name, F& out, std::string& why) {
  void* sym = dlsym(handle, name);
  if (!sym) {
    why = curl_not_loaded_text(std::string("it has no ") + name);
    return false;
  }
  out = reinterpret_cast<F>(sym);
  return true;
}

Loaded load(const char* file_name) {
  Loaded l;
  void* h = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    // Without the loader's reason a missing library reads as the network or the host being
    // down; its text says which file is missing or broken.
    const char* e = dlerror();
    l.why = curl_not_loaded_text(e ? e : std::string(file_name) + " could not be opened");
    return l;
  }
  CurlLibrary& c = l.lib;
  CURLcode (*global_init)(long) = nullptr;
  bool all = bind(h, "curl_global_init", global_init, l.why) &&
             bind(h, "curl_easy_init", c.easy_init, l.why) &&
             bind(h, "curl_easy_cleanup", c.easy_cleanup, l.why) &&
             bind(h, "curl_easy_setopt", c.easy_setopt, l.why) &&
             bind(h, "curl_easy_perform", c.easy_perform, l.why) &&
             bind(h, "curl_easy_getinfo", c.easy_getinfo, l.why) &&
             bind(h, "curl_easy_strerror", c.easy_strerror, l.why) &&
             bind(h, "curl_easy_escape", c.easy_escape, l.why) &&
             bind(h, "curl_free", c.free, l.why) && bind(h, "curl_url", c.url, l.why) &&
             bind(h, "curl_url_cleanup", c.url_cleanup, l.why) &&
             bind(h, "curl_url_set", c.url_set, l.why) && bind(h, "curl_url_get", c.url_get, l.why);
  if (!all) return l;
  // Kept loaded for the life of the process, like a linked library.
  CURLcode rc = global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    l.why = curl_not_loaded_text("its initialisation failed");
    return l;
  }
  l.ok = true;
  return l;
}

}  // namespace

std::string curl_not_loaded_text(const std::string& reason) {
  return "The libcurl library could not be loaded: " + reason;
}

const CurlLibrary* load_curl_library(const char* file_name, std::string* why) {
  // Each load is its own: a library that loads is kept for the life of the process.
  auto* l = new Loaded(load(file_name));
  if (!l->ok) {
    if (why) *why = l->why;
    delete l;
    return nullptr;
  }
  return &l->lib;
}

const CurlLibrary* curl_library(std::string* why) {
  // The library's own name (its soname), as the link would have recorded it.
  static const Loaded loaded = load("libcurl.so.4");
  if (!loaded.ok) {
    if (why) *why = loaded.why;
    return nullptr;
  }
  return &loaded.lib;
}

}  // namespace kalvix::support
