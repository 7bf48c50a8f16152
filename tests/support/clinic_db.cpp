#include "clinic_db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "bench/clinic_generator.h"
#include "db/migrate.h"

namespace kalvix::testing {

namespace fs = std::filesystem;

const fs::path& small_clinic_db() {
  static const fs::path path = [] {
    fs::path dir = KALVIX_TEST_DATA_DIR;
    fs::create_directories(dir);
    // The name changes with the generator's version and the schema, so a stale file is never
    // reused.
    // (A migration's text counts too: one edited on a branch before it ships is a new schema.)
    std::string checksums;
    for (const auto& m : db::embedded_migrations()) checksums += m.checksum_hex;
    fs::path file =
        dir / ("clinic-1y-seed1-g" + std::to_string(bench::kGeneratorVersion) + "-m" +
               std::to_string(db::embedded_migrations().size()) + "-" +
               std::to_string(std::hash<std::string>{}(checksums) % 1000000007) + ".db");
    int fd = ::open((dir / "generate.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock the test data");
    try {
      if (!fs::exists(file)) {
        bench::GenerateOptions opts;
        opts.out = file;
        opts.years = 1;
        opts.seed = 1;
        opts.end_date = "2026-11-30";
        bench::generate_clinic_database(opts);
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return file;
  }();
  return path;
}

void copy_small_clinic_db(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(small_clinic_db(), to, fs::copy_options::overwrite_existing);
}

}  // namespace kalvix::testing
