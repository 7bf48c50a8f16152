// A small clinic history for tests that need realistic data: one year of a busy clinic made by
// the benchmark's generator with a fixed seed and end date, written once into the build tree and
// shared by every test process.
#pragma once

#include <filesystem>

namespace kalvix::testing {

// The shared file; open it only to read (the program's set-up writes nothing to it). Made on
// first use (about twenty seconds), under a lock so that parallel test processes make it once.
const std::filesystem::path& small_clinic_db();

// A private copy for a test that writes.
void copy_small_clinic_db(const std::filesystem::path& to);

}  // namespace kalvix::testing
