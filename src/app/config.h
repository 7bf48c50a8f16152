// The compiled-in application configuration: fixed at build time, read once at start-up.
#pragma once

#include <string>

namespace kalvix::app {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  std::string url;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  // Update endpoint (full https URL ending in /kalvix-lite/stable/latest.json) and the minisign
  // public key (base64 of the two-line key file). Both come from build settings.
  std::string updater_endpoint;
  std::string updater_pubkey;
};

// Builds the configuration; start-up runs this on a thread with an 8 MiB stack.
AppConfig build_config();

// Builds it on that thread and joins it; exits the process as the runtime would on failure.
AppConfig build_config_on_large_stack();

// The configuration built at start-up (built on first use when start-up did not run).
const AppConfig& config();

}  // namespace kalvix::app
