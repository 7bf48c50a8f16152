// How the process keeps memory it has freed.
#pragma once

#include <cstddef>

namespace kalvix::support {

// Lets freed blocks of up to 32 MiB stay with the process for the next answer of that size.
// By default the C library hands every block over 128 KiB back to the system when freed, so
// each register or list of a few megabytes was built in fresh memory, page by page, and cost
// nearly as much in page faults as in writing its text. Called once at start; harmless again.
void keep_freed_memory_for_answers();

// Asks the system to back the whole 2 MiB pages inside [p, p + n) with large pages, where it
// can: a buffer of tens of megabytes then faults in hundreds of times instead of tens of
// thousands. Advice only; nothing changes where the system has no such pages.
void advise_large_pages(void* p, std::size_t n);

}  // namespace kalvix::support
