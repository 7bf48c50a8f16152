/*
 * Starts a program with posix_spawnp, collects its standard output and error through two pipes,
 * and reports how it ended. Both public overloads differ only in the environment they hand to
 * run_process_in, which does the work. One deadline covers reading the output and then waiting for
 * the exit. A run that passes the deadline or the output cap has its process group killed and its
 * own process reaped before the result is returned, so no zombie is left behind.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/files.h"

extern char** environ;

namespace kalvix::support {
namespace {

// Owns both descriptors of a pipe, so the early returns below close whatever is open. An end of -1
// is not open, or was closed by hand.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

// Clamped at 0 because poll takes a negative timeout as no timeout at all. Part milliseconds are
// cut off, so 0.6 ms left counts as the deadline having passed.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A negative pid addresses a process group. The child leads a group whose id is its own pid, so
// the first call reaches what it started as well, and the second names the child itself.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

ProcessResult run_process_in(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t output_cap, char* const* envp);

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          std::size_t output_cap) {
  return run_process_in(argv, limit, output_cap, environ);
}

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          std::size_t output_cap, const std::vector<std::string>& environment) {
  // The pointers borrow the strings of `environment`, which outlive the call; the list must end
  // with a null pointer.
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  return run_process_in(argv, limit, output_cap, envp.data());
}

namespace {

ProcessResult run_process_in(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t output_cap, char* const* envp) {
  ProcessResult result;
  // Without a first argument, cargv[0] would be the null terminator and there would be no program
  // to look up.
  if (argv.empty()) {
    result.start_error = os_error_text(EINVAL);
    return result;
  }
  Pipe out, err;
  int fds[2];
  // Close-on-exec, so that a program started at the same moment by another thread does not
  // inherit our ends and keep them open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.start_error = os_error_text(errno);
    return result;
  }
  out.read_end = fds[0];
  out.write_end = fds[1];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.start_error = os_error_text(errno);
    return result;
  }
  err.read_end = fds[0];
  err.write_end = fds[1];

  // The copies that dup2 makes at 1 and 2 do not carry close-on-exec, so they stay open in the
  // program while the original pipe ends close at exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A blocked signal mask and ignored signals survive exec. Resetting them keeps this process's
  // own signal settings from changing how the program reacts, for example to a closed pipe.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, which kill_group relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The spawn call returns its error number directly, so rc is used here and not errno.
  if (rc != 0) {
    result.start_error = os_error_text(rc);
    return result;
  }
  // Our copies of the write ends must go now: a read reports the end of output only when no write
  // end is left open, and otherwise the loop below would run until the deadline.
  result.started = true;
  ::close(out.write_end);
  // Keeps the destructor from closing this number again, when it may already belong to another
  // file.
  out.write_end = -1;
  ::close(err.write_end);
  err.write_end = -1;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true;
  char buf[8192];
  // Both pipes are watched together, since a program blocked on a full error pipe would never
  // finish the output being read.
  while ((out_open || err_open) && !result.timed_out && !result.output_too_large) {
    pollfd pfds[2];
    nfds_t n = 0;
    int out_index = -1, err_index = -1;
    if (out_open) {
      out_index = static_cast<int>(n);
      pfds[n++] = {out.read_end, POLLIN, 0};
    }
    if (err_open) {
      err_index = static_cast<int>(n);
      pfds[n++] = {err.read_end, POLLIN, 0};
    }
    int wait = remaining_ms(deadline);
    if (wait == 0) {
      result.timed_out = true;
      break;
    }
    int ready = ::poll(pfds, n, wait);
    if (ready < 0) {
      // The wait is worked out anew from the deadline, so interruptions do not lengthen the limit.
      if (errno == EINTR) continue;
      result.timed_out = true;  // cannot watch it any longer: treat as not answering
      break;
    }
    if (ready == 0) {
      result.timed_out = true;
      break;
    }
    // Reads once per poll, and only from a pipe that poll reported, so the read does not block.
    // The cap counts both outputs together: with a cap of 10000 and 8192 bytes held, a further
    // 4096 would make 12288, so that piece is dropped and the run ends.
    auto drain = [&](int index, int fd, std::string& into, bool& open) {
      if (index < 0 || !(pfds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        if (result.out.size() + result.err.size() + static_cast<std::size_t>(got) > output_cap) {
          result.output_too_large = true;
          return;
        }
        into.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
      }
    };
    drain(out_index, out.read_end, result.out, out_open);
    drain(err_index, err.read_end, result.err, err_open);
  }

  // After SIGKILL the blocking wait is short. `exited` stays false, while the output read so far
  // is kept.
  if (result.timed_out || result.output_too_large) {
    kill_group(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  // Both outputs are closed; the program may still be running (it closed them itself).
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // A program ended by a signal leaves `exited` false and the exit code at -1.
      if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_code = WEXITSTATUS(status);
      }
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (remaining_ms(deadline) == 0) {
      result.timed_out = true;
      kill_group(pid);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // waitpid takes no time limit, so the exit is polled for in short steps until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return result;
}

}  // namespace
}  // namespace kalvix::support
