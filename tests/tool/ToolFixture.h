// A scratch world for runs of the tool: a data directory that does not exist
// yet, a fixed user and server, and a look into the database it writes.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <SectionKeyTables.h>
#include <WorkstationDocument.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "peers/ScratchDirectory.h"
#include "tool/ToolProcess.h"

struct StoredRow {
  std::string first;
  std::string second;
  std::string document;
};

// Every row of the tool's table, read with a connection of the test's own.
inline std::vector<StoredRow> StoredRows(const std::string& database) {
  std::vector<StoredRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 30000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key_first, key_second, document FROM local_config", -1,
                         &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      StoredRow row;
      for (int column = 0; column < 3; ++column) {
        const char* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const std::string text(data ? data : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        (column == 0 ? row.first : column == 1 ? row.second : row.document) = text;
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

struct StoredRevision {
  long long number = 0;
  std::string storedAt;
  std::string document;
};

// The revisions that the database keeps for one key, newest first.
inline std::vector<StoredRevision> StoredRevisions(const std::string& database,
                                                   const std::string& first,
                                                   const std::string& second) {
  std::vector<StoredRevision> revisions;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 30000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT revision, coalesce(stored_at, ''), document"
                           " FROM local_config_revision WHERE key_first = ?1 AND key_second = ?2"
                           " ORDER BY revision DESC",
                           -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, first.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(statement, 2, second.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        StoredRevision revision;
        revision.number = sqlite3_column_int64(statement, 0);
        revision.storedAt = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const char* data = static_cast<const char*>(sqlite3_column_blob(statement, 2));
        revision.document.assign(data ? data : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)));
        revisions.push_back(revision);
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return revisions;
}

inline std::string IntegrityCheck(const std::string& database) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

// Runs statements on the database with a connection of the test's own;
// SQLite's message when they fail, else an empty text.
inline std::string ExecSql(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 30000);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error = message ? message : "failed";
    }
    sqlite3_free(message);
  } else {
    error = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return error;
}

// A stored text as `workstation` reads it, with the fields that are the
// workstation's by default (the storage paths): what `dump` and `show` give.
inline std::string AsWorkstation(const std::string& stored, const std::string& workstation) {
  std::set<std::string> fields;
  for (const auto& key : LocalConfigLogical::StoredKeys()) {
    if (key.machineBound) fields.insert(key.name);
  }
  return LocalDBLogical::WorkstationDocument::ForWorkstation(stored, workstation, fields);
}

inline bool ParseJson(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream stream(text);
  return Json::parseFromStream(builder, stream, &root, &errors);
}

class ToolFixture : public ::testing::Test {
 protected:
  ToolFixture() : dataDir(scratch.File("data")), io(scratch.File("io")) {
    std::filesystem::create_directories(io);
  }

  // A run for the fixture's user, server and data directory.
  ToolResult Tool(const std::vector<std::string>& arguments) {
    return RunTool(WithCommonOptions(arguments), io);
  }
  ToolResult Tool(const std::vector<std::string>& arguments, const ToolLaunch& launch) {
    return RunTool(WithCommonOptions(arguments), io, launch);
  }

  std::vector<std::string> WithCommonOptions(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"--data-dir", dataDir,  "--user",        user,
                                    "--server",   server,   "--workstation", workstation};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }

  // The value that `get` prints, checking that it succeeded.
  std::string Get(const std::string& field) {
    const ToolResult result = Tool({"get", field});
    EXPECT_EQ(result.status, 0) << field << "\n"
                                << "exit " << result.status << "\n"
                                << result.err;
    return result.out;
  }

  std::string Database() const { return dataDir + "/localconfig.db"; }

  std::vector<StoredRevision> Revisions() { return StoredRevisions(Database(), user, server); }

  // The stored text of the fixture's user as the fixture's workstation reads
  // it (see AsWorkstation); empty when none.
  std::string StoredText() {
    for (const StoredRow& row : StoredRows(Database())) {
      if (row.first == user && row.second == server) return AsWorkstation(row.document, workstation);
    }
    return std::string();
  }

  // The stored document of the fixture's user as its workstation reads it,
  // parsed.
  Json::Value StoredDocument() {
    for (const StoredRow& row : StoredRows(Database())) {
      if (row.first == user && row.second == server) {
        Json::Value root;
        EXPECT_TRUE(ParseJson(AsWorkstation(row.document, workstation), root)) << row.document;
        return root;
      }
    }
    ADD_FAILURE() << "nothing stored for " << user << " at " << server;
    return Json::Value();
  }

  ScratchDirectory scratch;
  std::string dataDir;
  std::string io;
  std::string user = "tester";
  std::string server = "10.0.0.7:8000";
  std::string workstation = "ws-test";
};

// Readable failure output for a run.
inline std::string Describe(const ToolResult& result) {
  return "exit " + std::to_string(result.status) + "\n--- stdout\n" + result.out + "--- stderr\n" +
         result.err;
}
