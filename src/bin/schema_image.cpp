// kalvix-schema-image OUT: run at build time. Applies every migration to a scratch database
// exactly as an open does, then writes what they left as one SQL script: the tables, the rows
// the migrations seeded, the indexes, views and triggers. A new database file is given this
// script in place of the migrations one by one (each ALTER TABLE of the list makes SQLite read
// the whole schema again, which was most of the first start's time).
//
// The script starts with one line per migration it holds ("-- migration VERSION CHECKSUM"), so
// the program uses it only when its list is the very one the script was made from. A seeded row
// stamped with the time the migrations ran is written with the time the script runs instead.
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/migrate.h"

namespace fs = std::filesystem;
using namespace kalvix;

namespace {

std::string quoted_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A canonical instant ("2026-08-05T10:15:30.123Z") or SQLite's CURRENT_TIMESTAMP form
// ("2026-08-05 10:15:30") written while the migrations ran: the time they ran, not data.
std::string value_sql(db::Connection& conn, const db::Value& v, const std::string& from,
                      const std::string& to) {
  if (v.is_text()) {
    const std::string& t = std::get<std::string>(v.storage());
    bool instant = t.size() == 24 && t[4] == '-' && t[10] == 'T' && t[19] == '.' && t[23] == 'Z';
    if (instant && t >= from && t <= to) return "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
    bool stamp = t.size() == 19 && t[4] == '-' && t[10] == ' ' && t[13] == ':';
    if (stamp && t >= from.substr(0, 10) + " " + from.substr(11, 8) &&
        t <= to.substr(0, 10) + " " + to.substr(11, 8)) {
      return "CURRENT_TIMESTAMP";
    }
  }
  if (v.is_real()) {
    // The shortest text that reads back as the same double, always read as a real.
    std::string r = fmt::format("{}", v.as_real());
    if (r.find_first_of(".eEn") == std::string::npos) r += ".0";
    return r;
  }
  return conn.scalar("SELECT quote(?1)", {v}).as_text();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kalvix-schema-image OUT\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::path scratch = out;
  scratch += ".scratch.db";
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    fs::remove(scratch.string() + suffix, ec);
  try {
    std::string text;
    {
      db::Connection::Options opts;
      opts.foreign_keys = false;
      db::Connection conn(scratch, opts);
      std::string from = conn.scalar("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')").as_text();
      db::run_migrations(conn, db::embedded_migrations());
      std::string to = conn.scalar("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')").as_text();

      for (const db::Migration& m : db::embedded_migrations()) {
        text +=
            "-- migration " + std::to_string(m.version) + " " + std::string(m.checksum_hex) + "\n";
      }
      struct Object {
        std::string type, name, sql;
      };
      std::vector<Object> objects;
      for (const auto& r :
           conn.fetch_all("SELECT m.type, m.name, m.sql FROM sqlite_master m "
                          "LEFT JOIN pragma_table_list l ON l.schema = 'main' AND l.name = m.name "
                          "WHERE m.sql IS NOT NULL AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                          "AND m.name != 'schema_migrations' AND COALESCE(l.type, '') != 'shadow' "
                          "ORDER BY m.rowid")) {
        objects.push_back({r[0].as_text(), r[1].as_text(), r[2].as_text()});
      }
      // Tables first, then their rows (before any trigger exists, so none fires), then the
      // indexes, views and triggers in the order they were made.
      for (const Object& o : objects) {
        if (o.type == "table") text += o.sql + ";\n";
      }
      for (const Object& o : objects) {
        if (o.type != "table") continue;
        bool is_virtual = o.sql.rfind("CREATE VIRTUAL TABLE", 0) == 0;
        std::int64_t rows = conn.scalar("SELECT COUNT(*) FROM " + quoted_name(o.name)).as_int();
        if (rows == 0) continue;
        if (is_virtual) throw std::runtime_error("the migrations fill the virtual table " + o.name);
        if (o.sql.find("randomblob") != std::string::npos) {
          throw std::runtime_error("the migrations seed rows with random values into " + o.name);
        }
        std::vector<std::string> columns;
        for (const auto& c :
             conn.fetch_all("SELECT name, hidden FROM pragma_table_xinfo(?1)", {o.name})) {
          if (c[1].as_int() == 0) columns.push_back(quoted_name(c[0].as_text()));
        }
        std::string list;
        for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c;
        for (const auto& row : conn.fetch_all("SELECT " + list + " FROM " + quoted_name(o.name) +
                                              " ORDER BY rowid")) {
          std::string values;
          for (std::size_t i = 0; i < row.size(); ++i) {
            values += (i ? ", " : "") + value_sql(conn, row[i], from, to);
          }
          text +=
              "INSERT INTO " + quoted_name(o.name) + " (" + list + ") VALUES (" + values + ");\n";
        }
      }
      // A full-text index's settings live in its shadow table of settings, which the image
      // leaves out with the other shadow tables: they are given again as the index's commands.
      for (const Object& o : objects) {
        if (o.type != "table" || o.sql.rfind("CREATE VIRTUAL TABLE", 0) != 0) continue;
        if (!conn.fetch_optional("SELECT 1 FROM pragma_table_list WHERE schema = 'main' AND "
                                 "name = ?1 AND type = 'shadow'",
                                 {o.name + "_config"})) {
          continue;
        }
        for (const auto& r : conn.fetch_all("SELECT k, v FROM " + quoted_name(o.name + "_config") +
                                            " WHERE k != 'version' ORDER BY k")) {
          text += "INSERT INTO " + quoted_name(o.name) + " (" + quoted_name(o.name) +
                  ", rank) VALUES (" + conn.scalar("SELECT quote(?1)", {r[0]}).as_text() + ", " +
                  conn.scalar("SELECT quote(?1)", {r[1]}).as_text() + ");\n";
        }
      }
      for (const auto& r :
           conn.fetch_all("SELECT name, seq FROM sqlite_sequence WHERE name != 'schema_migrations' "
                          "ORDER BY name")) {
        text += "INSERT INTO sqlite_sequence (name, seq) VALUES (" +
                conn.scalar("SELECT quote(?1)", {r[0]}).as_text() + ", " +
                std::to_string(r[1].as_int()) + ");\n";
      }
      for (const char* type : {"index", "view", "trigger"}) {
        for (const Object& o : objects) {
          if (o.type == type) text += o.sql + ";\n";
        }
      }
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      fs::remove(scratch.string() + suffix, ec);
    fs::path partial = out;
    partial += ".partial";
    {
      std::ofstream f(partial, std::ios::binary | std::ios::trunc);
      f << text;
      if (!f) throw std::runtime_error("cannot write " + partial.string());
    }
    fs::rename(partial, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvix-schema-image: %s\n", e.what());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      fs::remove(scratch.string() + suffix, ec);
    return 1;
  }
  return 0;
}
