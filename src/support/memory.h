// How the process keeps memory it has freed.
#pragma once

namespace kalvix::support {

// Lets freed blocks of up to 32 MiB stay with the process for the next answer of that size.
// By default the C library hands every block over 128 KiB back to the system when freed, so
// each register or list of a few megabytes was built in fresh memory, page by page, and cost
// nearly as much in page faults as in writing its text. Called once at start; harmless again.
void keep_freed_memory_for_answers();

}  // namespace kalvix::support
