/*
 * Forks and execs a server binary on a given database, learns its port from the first line it
 * prints, and hands out callables that post requests to it over loopback HTTP. The constructor
 * returns only once that line has been read, so clients can be made straight away. The token made
 * here reaches the child through its environment and goes back as the bearer header of each
 * request. The process id is shared state: whichever call reaps the child resets it to -1.
 */
#include "served_program.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>

namespace kalvix::sweeps {

namespace {

std::string random_token() {
  std::random_device rd;
  std::string out;
  const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) out += hex[rd() % 16];
  return out;
}

}  // namespace

ServedProgram::ServedProgram(const std::filesystem::path& binary, const std::filesystem::path& db,
                             const std::filesystem::path& home)
    : token_(random_token()) {
  std::filesystem::create_directories(home / "data");
  // Its output goes to files, never to a pipe that nobody reads once it has started.
  const auto out_path = home / "serve.out";
  const auto err_path = home / "serve.err";
  // An address left by an earlier run in the same home would otherwise be read before the child
  // truncates the file.
  std::filesystem::remove(out_path);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("KALVIX_DB_PATH", db.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("KALVIX_SERVE_TOKEN", token_.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(binary.c_str(), binary.c_str(), "--serve", "--port", "0", static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  static const std::regex address(R"(^http://127\.0\.0\.1:(\d+)/\?token=)");
  // A start takes a moment; the bound is for a machine busy with other work.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(out_path);
    std::string line;
    if (std::getline(in, line) && !in.eof()) {
      std::smatch m;
      if (std::regex_search(line, m, address)) {
        port_ = std::stoi(m[1].str());
        return;
      }
      // The destructor does not run when a constructor throws, so the child must be killed here.
      kill_now();
      throw std::runtime_error("kalvix-lite --serve printed an unexpected line: " + line);
    }
    if (!running()) throw std::runtime_error("kalvix-lite --serve ended before it served");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_now();
  throw std::runtime_error("kalvix-lite --serve printed no address within two minutes");
}

ServedProgram::~ServedProgram() { kill_now(); }

void ServedProgram::kill_now() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Makes a second call a no-op and keeps a later signal from hitting a reused process id.
  pid_ = -1;
}

bool ServedProgram::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG the result is 0 while the child runs; its own id means it has ended and is now
  // reaped.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

Transport ServedProgram::client() const {
  // Copies of the returned callable share this client and its connection.
  auto cli = std::make_shared<httplib::Client>("127.0.0.1", port_);
  cli->set_keep_alive(true);
  cli->set_connection_timeout(5, 0);
  cli->set_read_timeout(120, 0);
  cli->set_write_timeout(60, 0);
  const httplib::Headers headers = {{"Authorization", "Bearer " + token_}};
  return [cli, headers](const std::string& name, const std::string& args) {
    auto res = cli->Post("/invoke/" + name, headers, args, "application/json");
    if (!res) {
      throw std::runtime_error("no answer from kalvix-lite: " + httplib::to_string(res.error()));
    }
    app::Answer a;
    a.ok = res->status == 200;
    if (a.ok) {
      a.body = res->body;
    } else {
      // The refusal travels as a JSON string.
      auto text = Json::parse(res->body, nullptr, false);
      // Parsing does not throw here, so a body that is not a JSON string is passed on as received.
      a.body = text.is_string() ? text.get<std::string>() : res->body;
    }
    return a;
  };
}

}  // namespace kalvix::sweeps
