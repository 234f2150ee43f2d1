// The change feed of the SQLite peer: a connection of its own to the
// settings file reads the database's change counter (PRAGMA data_version,
// which moves when any other connection commits) every kPollIntervalMs,
// and when it has moved compares the watched key's document, the site
// policy's newest revision and the count of the key's tellings (see
// SqliteConfigTable::TellKey) with those seen before. Owned by the host.
#pragma once

#include "PeersExport.h"

#include <cstdint>
#include <string>

#include "ConfigChangeFeed.h"

struct sqlite3;
struct sqlite3_stmt;

namespace LocalDBLogical {

class ORQ_PEERS_API SqliteChangeFeed final : public ConfigChangeFeed {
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
  // What a change of the watched user's settings moves; 0 for what the
  // file does not hold.
  struct Seen {
    std::string document;
    std::int64_t policyRevision = 0;
    std::int64_t told = 0;
    bool operator==(const Seen& other) const {
      return document == other.document && policyRevision == other.policyRevision &&
             told == other.told;
    }
  };
  bool ReadDocument(Seen& seen);
  // Makes m_query the fuller query, once the file holds its tables; false
  // (m_query left as it was) while it does not.
  bool PrepareFull();

  sqlite3* m_db;
  sqlite3_stmt* m_version;
  sqlite3_stmt* m_query;
  bool m_full;
  std::string m_path;
  bool m_watching;
  LocalConfigKey m_key;
  std::int64_t m_dataVersion;
  Seen m_seen;
};

}  // namespace LocalDBLogical
