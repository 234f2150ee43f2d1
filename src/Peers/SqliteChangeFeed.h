// The change feed of the SQLite peer: a connection of its own to the
// settings file reads the database's change counter (PRAGMA data_version,
// which moves when any other connection commits) every kPollIntervalMs,
// and when it has moved compares the watched key's document with the one
// seen before. Owned by the host.
#pragma once

#include <cstdint>
#include <string>

#include "ConfigChangeFeed.h"

struct sqlite3;
struct sqlite3_stmt;

namespace LocalDBLogical {

class SqliteChangeFeed final : public ConfigChangeFeed {
 public:
  static constexpr int kPollIntervalMs = 50;

  SqliteChangeFeed();
  ~SqliteChangeFeed() override;

  // Opens the file, which must already hold the settings table (the
  // SqliteDBManager of the same file creates it). False with LastError.
  bool Open(const std::string& path);
  bool Watch(const LocalConfigKey& key) override;
  // "SQLite database 'PATH'". A file is never lost, so the feed never
  // answers Lost or Back.
  std::string ServerText() const override;

 protected:
  Step Poll(bool& changed) override;
  int Descriptor() const override;
  int PollIntervalMs() const override;

 private:
  void Close();
  void Fail(const char* doing);
  bool ReadDocument(std::string& document);

  sqlite3* m_db;
  sqlite3_stmt* m_version;
  sqlite3_stmt* m_query;
  std::string m_path;
  bool m_watching;
  LocalConfigKey m_key;
  std::int64_t m_dataVersion;
  std::string m_document;
};

}  // namespace LocalDBLogical
