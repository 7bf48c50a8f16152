// A backup file as the backup screens show it.
#pragma once

#include <cstdint>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct BackupFile {
  std::string file_name;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string created_at;  // RFC 3339
};

// {fileName, path, sizeBytes, createdAt}
inline Json to_json(const BackupFile& b) {
  Json out = Json::object();
  out["fileName"] = b.file_name;
  out["path"] = b.path;
  out["sizeBytes"] = b.size_bytes;
  out["createdAt"] = b.created_at;
  return out;
}

}  // namespace kalvix::records
