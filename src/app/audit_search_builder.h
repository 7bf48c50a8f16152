// The background work that indexes the audit events written before the trails' search index
// existed (store/audit_search_build): a short batch of each trail still to do at a time on the
// installation's pool, then a pause as long as the shorter batch took (at least 10 ms), until
// both trails are done. It watches for a file that still needs it (one restored or chosen
// later) for as long as the program runs.
//
// Its writes are background writes (db::BackgroundWriteScope): each batch and each step of
// merging the index holds the write lock a short, bounded time. Before each, it lets commands
// that wait for a connection or for the lock go first, for at most 100 ms
// (db::Pool::yield_to_commands); one that finds the lock taken then lets waiting commands'
// writers go first for at most 100 ms more and gives up after a second, tried again shortly
// (database.cpp). So a save goes first, and saves that follow each other without a gap still
// leave the work its turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/state.h"

namespace kalvix::app {

class AuditSearchBuilder {
 public:
  explicit AuditSearchBuilder(SharedState& state) : state_(state) {}
  ~AuditSearchBuilder();  // stops the work and waits for it
  AuditSearchBuilder(const AuditSearchBuilder&) = delete;
  AuditSearchBuilder& operator=(const AuditSearchBuilder&) = delete;

  // Starts the work once; later calls do nothing.
  void start();

 private:
  void run();
  // Waits for `ms` or until stopped; false once stopped.
  bool pause(std::chrono::milliseconds ms);
  bool stopping();
  // Merges the file's full-text indexes a step at a time until none needs it, keeping in
  // `longest` the longest hold of the write lock by a step; false once stopped.
  bool merge_indexes(db::Pool& pool, std::chrono::milliseconds& longest);

  SharedState& state_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kalvix::app
