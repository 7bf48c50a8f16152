// One pull at a time of each thing pulled (a database's installation sync, one report source of
// it) in this program. A pull's apply goes in many short transactions, so two pulls of the same
// thing side by side (the background loop's and one asked for by hand) would interleave their
// batches, and the one that fetched earlier could write an older copy over the newer one after
// the later cursor was saved. Instead, a pull asked for while another runs waits for it and
// answers that one's outcome, which that one has recorded; when that one was cancelled (its
// task being replaced), the waiting one pulls itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kalvix::sync {

// The pull stopped because its background task is being replaced; nothing is recorded.
class PullCancelled : public std::runtime_error {
 public:
  PullCancelled() : std::runtime_error("LAN sync pull cancelled") {}
};

// Throws PullCancelled once `cancel` is set.
inline void check_cancel(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load()) throw PullCancelled();
}

template <class Result>
class OnePullAtATime {
 public:
  // Runs `pull` (which records its own outcome) unless a pull of (`database`, `what`) runs
  // already, whose outcome it then answers. Throws what the pull threw; PullCancelled when
  // `cancel` is set while it waits.
  template <class Pull>
  Result run(const void* database, const std::string& what, const std::atomic<bool>* cancel,
             Pull&& pull) {
    const Key key{database, what};
    for (;;) {
      std::shared_ptr<Running> running;
      bool leads = false;
      {
        std::lock_guard lock(mu_);
        std::shared_ptr<Running>& slot = running_[key];
        if (!slot) {
          slot = std::make_shared<Running>();
          leads = true;
        }
        running = slot;
      }
      if (leads) return lead(key, *running, cancel, pull);
      {
        std::unique_lock lock(running->mu);
        while (!running->cv.wait_for(lock, kCancelCheck, [&] { return running->ended; })) {
          check_cancel(cancel);
        }
      }
      if (running->cancelled) continue;
      if (running->error) std::rethrow_exception(running->error);
      return *running->result;
    }
  }

 private:
  using Key = std::pair<const void*, std::string>;
  // How often a pull that waits looks whether it is itself being cancelled.
  static constexpr std::chrono::milliseconds kCancelCheck{50};

  struct Running {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    bool cancelled = false;
    std::optional<Result> result;
    std::exception_ptr error;
  };

  template <class Pull>
  Result lead(const Key& key, Running& running, const std::atomic<bool>* cancel, Pull& pull) {
    // Ended for those who wait once the pull has recorded its outcome, so that the outcome
    // recorded last is that of the pull that ended last.
    const auto end = [&](std::optional<Result> result, std::exception_ptr error, bool cancelled) {
      {
        std::lock_guard lock(mu_);
        running_.erase(key);
      }
      std::lock_guard lock(running.mu);
      running.ended = true;
      running.cancelled = cancelled;
      running.result = std::move(result);
      running.error = std::move(error);
      running.cv.notify_all();
    };
    try {
      Result result = pull();
      end(result, nullptr, false);
      return result;
    } catch (const PullCancelled&) {
      end(std::nullopt, std::current_exception(), true);
      throw;
    } catch (...) {
      end(std::nullopt, std::current_exception(), cancel && cancel->load());
      throw;
    }
  }

  std::mutex mu_;
  std::map<Key, std::shared_ptr<Running>> running_;
};

}  // namespace kalvix::sync
