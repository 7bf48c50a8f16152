// How the process keeps memory it has freed.
#pragma once

#include <cstddef>
#include <functional>

namespace kalvix::support {

// Lets freed blocks of up to 32 MiB stay with the process for the next answer of that size.
// By default the C library hands every block over 128 KiB back to the system when freed, so
// each register or list of a few megabytes was built in fresh memory, page by page, and cost
// nearly as much in page faults as in writing its text. What is kept is bounded for the whole
// process, not per thread: with a heap per thread, a burst of big answers to many clients at
// once kept as much as all of them together, for good; all threads now share one heap. A keeper
// thread looks once a second: with more than `kFreedMemoryKept` of freed blocks in RAM it hands
// them back at once, and after a few quiet seconds it hands back all. Called once at start;
// harmless again.
void keep_freed_memory_for_answers();

// The most freed memory the process keeps for the next answers while it is busy.
inline constexpr std::size_t kFreedMemoryKept = std::size_t{24} << 20;

// Asks `release` to be called whenever the keeper hands memory back after a few quiet seconds,
// for caches it cannot see (a database connection's pages). `release` answers false once what it
// serves is gone; it is then dropped.
void on_quiet_release(std::function<bool()> release);

// The process's own memory in RAM (its anonymous resident pages), or 0 where the system does
// not say.
std::size_t resident_anonymous_memory();

// Asks the system to back the whole 2 MiB pages inside [p, p + n) with large pages, where it
// can: a buffer of tens of megabytes then faults in hundreds of times instead of tens of
// thousands. Advice only; nothing changes where the system has no such pages.
void advise_large_pages(void* p, std::size_t n);

}  // namespace kalvix::support
