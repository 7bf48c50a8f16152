/*
 * Builds a headless application in a scratch folder and runs its commands as blocking calls.
 * invoke and invoke_error both go through answer, which posts the command to the host's main
 * thread and waits for the reply.
 */
#include "test_app.h"

#include <future>
#include <random>

namespace kalvix::testing {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("kalvix-test-" + std::to_string(rd()) + std::to_string(rd()));
    // False means that the name is already taken, and the loop draws another.
    if (std::filesystem::create_directory(path_)) break;
  }
  // The user's own, whatever the umask: the program opens no database in a folder that others
  // can write.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

TempDir::~TempDir() {
  // The error_code form does not throw on a file-system error, which would be fatal in a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestApp::TestApp() : TestApp(Options{}) {}

TestApp::TestApp(Options opts) {
  db_path_ = opts.db_path ? *opts.db_path : tmp_.path() / "data" / "kalvix-lite.db";
  ::setenv("KALVIX_DB_PATH", db_path_.c_str(), 1);
  host_ = std::make_unique<platform::HeadlessHost>(data_dir());
  registry_ = std::make_unique<app::Registry>();
  app::register_all_commands(*registry_);
  app_ = std::make_unique<app::App>(*host_, *registry_, app::build_config());
  if (opts.open_database) app_->setup();
}

TestApp::~TestApp() {
  // Closed here, before the members go; tmp_ is declared first, so its folder is removed last.
  if (auto p = app_->state().pool()) p->close();
}

db::Pool& TestApp::pool() {
  auto p = app_->state().pool();
  if (!p) throw std::runtime_error("the database is not open");
  return *p;
}

app::Answer TestApp::answer(const std::string& name, const std::string& args_json) {
  std::promise<app::Answer> done;
  auto fut = done.get_future();
  // Exactly as the bridges do: dispatch on the main thread, answer delivered on it.
  host_->post_to_main([&] {
    registry_->dispatch(*app_, name, args_json,
                        [&done](app::Answer a) { done.set_value(std::move(a)); });
  });
  // Waiting here keeps done and the arguments, captured by reference, alive until the answer
  // arrives.
  return fut.get();
}

Json TestApp::invoke(const std::string& name, const Json& args) {
  auto a = answer(name, args.dump());
  if (!a.ok) throw std::runtime_error(a.body);
  return Json::parse(a.body);
}

std::string TestApp::invoke_error(const std::string& name, const Json& args) {
  auto a = answer(name, args.dump());
  EXPECT_FALSE(a.ok) << name << " succeeded with " << a.body;
  return a.ok ? std::string() : a.body;
}

}  // namespace kalvix::testing
