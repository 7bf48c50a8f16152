// A real application on a fresh temporary database, driven through the command registry.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/headless_host.h"

namespace kalvix::testing {

using Json = nlohmann::ordered_json;

// A scratch directory removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestApp {
 public:
  struct Options {
    bool open_database = true;                     // run the setup hook at construction
    std::optional<std::filesystem::path> db_path;  // default: <tmp>/data/kalvix-lite.db
  };
  TestApp();
  explicit TestApp(Options opts);
  ~TestApp();

  // Runs a command through the registry exactly as the bridge does; throws std::runtime_error
  // with the error text on failure.
  Json invoke(const std::string& name, const Json& args = Json::object());
  // Runs a command that must fail and returns its error text (fails the test on success).
  std::string invoke_error(const std::string& name, const Json& args = Json::object());
  app::Answer answer(const std::string& name, const std::string& args_json);

  app::App& app() { return *app_; }
  platform::HeadlessHost& host() { return *host_; }
  db::Pool& pool();
  const std::filesystem::path& dir() const { return tmp_.path(); }
  const std::filesystem::path& db_path() const { return db_path_; }
  std::filesystem::path data_dir() const { return tmp_.path() / "appdata"; }

 private:
  TempDir tmp_;
  std::filesystem::path db_path_;
  std::unique_ptr<platform::HeadlessHost> host_;
  std::unique_ptr<app::Registry> registry_;
  std::unique_ptr<app::App> app_;
};

}  // namespace kalvix::testing
