#include "WorkstationCopyTable.h"

#include <host/PrintLog.h>

#include <algorithm>
#include <utility>

#include "DocumentFieldNames.h"
#include "DocumentMerge.h"
#include "PostgresConfigTable.h"
#include "PostgresConnection.h"
#include "PostgresSchema.h"
#include "UtcTime.h"

namespace LocalDBLogical {

namespace {

// A time beside another: the time of day alone when both fall on one day.
std::string ShortTime(const std::string& at, const std::string& other) {
  if (at.size() == 20 && other.size() == 20 && at.compare(0, 10, other, 0, 10) == 0) {
    return at.substr(11);
  }
  return at.empty() ? std::string("time unknown") : at;
}

const char kFunction[] = "LocalDBLogical::WorkstationCopyTable";

// Puts what the server holds (`server`: its document, revision and time,
// and whose they are) into `record`; false when it held them already.
bool TakeServerDocument(CopyRecord& record, const CopyRecord& server) {
  if (record.revision == server.revision && record.document == server.document &&
      record.storedAt == server.storedAt) {
    return false;
  }
  record.store = server.store;
  record.key = server.key;
  record.document = server.document;
  record.revision = server.revision;
  record.storedAt = server.storedAt;
  return true;
}

}  // namespace

WorkstationCopyTable::WorkstationCopyTable(PostgresConfigTable& table, const std::string& folder,
                                           const std::string& workstation)
    : m_table(table),
      m_copy(folder),
      m_workstation(workstation),
      m_offline(false),
      m_offlineWrites(true),
      m_retryInterval(kDefaultRetryMs),
      m_failures(0),
      m_inRun(false) {}

WorkstationCopyTable::~WorkstationCopyTable() { WriteRemembered(); }

void WorkstationCopyTable::UseStore(const std::string& uri) {
  // What was read from the store named so far goes under its name.
  WriteRemembered();
  m_uri = uri;
  m_storeName = PostgresTarget(uri).MaskedUri();
}

bool WorkstationCopyTable::Open(const std::string& uri) {
  UseStore(uri);
  m_offline = false;
  m_offlineReason.clear();
  m_told.clear();
  m_lastAttempt = std::chrono::steady_clock::now();
  if (m_table.Open(uri)) return true;
  m_lastError = m_table.LastError();
  if (!m_table.Unreachable()) return false;
  GoOffline(m_table.UnreachableText());
  return true;
}

bool WorkstationCopyTable::Offline() const { return m_offline; }

const std::string& WorkstationCopyTable::OfflineReason() const { return m_offlineReason; }

void WorkstationCopyTable::SetOfflineWrites(bool allowed) { m_offlineWrites = allowed; }

void WorkstationCopyTable::SetRetryInterval(std::chrono::milliseconds interval) {
  m_retryInterval = interval;
}

const std::string& WorkstationCopyTable::StoreName() const { return m_storeName; }

const WorkstationCopy& WorkstationCopyTable::Copy() const { return m_copy; }

const std::string& WorkstationCopyTable::LastError() const {
  // A failure of the table met past this layer (the field scopes, which
  // the workstation's view asks the table for) is the last one.
  return m_table.FailureCount() != m_tableFailuresSeen ? m_table.LastError() : m_lastError;
}

std::size_t WorkstationCopyTable::FailureCount() const { return m_failures; }

int WorkstationCopyTable::Fail(const std::string& message) {
  ++m_failures;
  m_lastError = message;
  m_tableFailuresSeen = m_table.FailureCount();
  return -1;
}

int WorkstationCopyTable::TableFailed() { return Fail(m_table.LastError()); }

void WorkstationCopyTable::Log(int level, const std::string& message) const {
  PrintLog::instance()->Log(__FILE__, __LINE__, kFunction, kLogModule, level, "%s",
                            message.c_str());
}

std::string WorkstationCopyTable::UserText(const LocalConfigKey& key) const {
  return "'" + key.first + "' at '" + key.second + "'";
}

void WorkstationCopyTable::GoOffline(const std::string& reason) {
  if (!m_offline) m_told.clear();
  m_offline = true;
  m_offlineReason = reason;
  m_lastAttempt = std::chrono::steady_clock::now();
  m_table.Close();
}

WorkstationCopyTable::Reach WorkstationCopyTable::EnsureServer() {
  if (!m_offline) {
    if (m_table.IsOpen()) return Reach::Online;
    Fail(m_lastError.empty() ? "the settings database is not open" : m_lastError);
    return Reach::Failed;
  }
  if (m_inRun || m_uri.empty()) return Reach::Offline;
  const auto now = std::chrono::steady_clock::now();
  if (now - m_lastAttempt < m_retryInterval) return Reach::Offline;
  m_lastAttempt = now;
  if (m_table.Open(m_uri)) {
    m_offline = false;
    m_offlineReason.clear();
    m_told.clear();
    return Reach::Online;
  }
  if (m_table.Unreachable()) {
    m_offlineReason = m_table.UnreachableText();
    m_table.Close();
    return Reach::Offline;
  }
  Fail(m_table.LastError());
  return Reach::Failed;
}

bool WorkstationCopyTable::LostServer() {
  if (m_inRun || m_table.Connected()) return false;
  if (!m_table.Unreachable()) return false;
  GoOffline(m_table.UnreachableText());
  return true;
}

int WorkstationCopyTable::ReadCopy(const LocalConfigKey& key, CopyRecord& record) {
  WriteRemembered();
  std::string error;
  const int found = m_copy.Read(m_storeName, key, record, error);
  if (found < 0) Fail(error);
  return found;
}

int WorkstationCopyTable::LoadRecord(const LocalConfigKey& key, CopyRecord& record) {
  if (m_inRun) {
    const auto staged = m_staged.find(key);
    if (staged != m_staged.end()) {
      record = staged->second;
      return 0;
    }
  }
  return ReadCopy(key, record);
}

bool WorkstationCopyTable::WriteRecord(const CopyRecord& record, bool pendingNote) {
  std::string error;
  if (!m_copy.Write(record, error)) {
    Fail(error);
    return false;
  }
  if (pendingNote) {
    Log(2, m_offlineReason + "; the settings of " +
               UserText(record.key) + " were kept on this workstation ('" + m_workstation +
               "') and will be sent when the server answers again");
  }
  return true;
}

bool WorkstationCopyTable::KeepRecord(const CopyRecord& record, bool pendingNote) {
  if (!m_inRun) return WriteRecord(record, pendingNote);
  m_staged[record.key] = record;
  if (pendingNote) m_stagedNotes.insert(record.key);
  return true;
}

bool WorkstationCopyTable::RememberServer(const LocalConfigKey& key, const std::string& text,
                                          std::int64_t revision, const std::string& storedAt) {
  // Nothing stored: a first login, whose defaults are remembered once stored.
  if (text.empty()) return true;
  CopyRecord server;
  server.store = m_storeName;
  server.key = key;
  server.document = text;
  server.revision = revision;
  server.storedAt = storedAt;
  if (!m_inRun) {
    // Compared with the copy and written by WriteRemembered.
    m_staged[key] = std::move(server);
    return true;
  }
  CopyRecord record;
  if (LoadRecord(key, record) < 0) record = CopyRecord();
  if (record.hasPending) return true;  // sent before the base moves on
  if (!TakeServerDocument(record, server)) return true;
  return KeepRecord(record, false);
}

bool WorkstationCopyTable::WriteRemembered() {
  if (m_inRun || m_staged.empty()) return true;
  std::map<LocalConfigKey, CopyRecord> remembered;
  remembered.swap(m_staged);
  bool written = true;
  for (const auto& entry : remembered) {
    const CopyRecord& server = entry.second;
    CopyRecord record;
    std::string error;
    // A copy that cannot be read is replaced by the server's document.
    if (m_copy.Read(server.store, server.key, record, error) != 0) record = CopyRecord();
    // A change kept here is sent before the base moves on; a later
    // revision than the one read was stored since, and copied by its writer.
    if (record.hasPending) continue;
    if (record.revision > server.revision && !(record.storedAt < server.storedAt)) continue;
    if (!TakeServerDocument(record, server)) continue;
    // A copy that cannot be written leaves the load or save as it was.
    if (!m_copy.Write(record, error)) {
      Log(2, error);
      written = false;
    }
  }
  return written;
}

namespace {

// The key whose record in the copy holds the site policy: no user logs in
// with an empty name.
const LocalConfigKey kPolicyKey("", "site policy");

}  // namespace

int WorkstationCopyTable::QueryPolicy(std::string& text) {
  text.clear();
  if (!m_offline && m_table.IsOpen()) {
    if (m_table.QueryPolicy(text) == 0) {
      KeepPolicy(text);
      return 0;
    }
    if (!LostServer()) return TableFailed();
  }
  if (!m_policyKept) {
    CopyRecord record;
    std::string error;
    const int found = m_copy.Read(m_storeName, kPolicyKey, record, error);
    // A copy that cannot be read leaves the login as the server would
    // have had it without a policy; the log tells.
    if (found < 0) Log(2, error);
    m_keptPolicy = found == 0 ? record.document : std::string();
    m_policyKept = true;
  }
  text = m_keptPolicy;
  return 0;
}

void WorkstationCopyTable::KeepPolicy(const std::string& text) {
  if (m_policyKept && m_keptPolicy == text) return;
  CopyRecord record;
  std::string error;
  const int found = m_policyKept ? 0 : m_copy.Read(m_storeName, kPolicyKey, record, error);
  const bool same = m_policyKept ? false : found == 0 ? record.document == text : text.empty();
  m_policyKept = true;
  m_keptPolicy = text;
  if (same) return;
  record = CopyRecord();
  record.store = m_storeName;
  record.key = kPolicyKey;
  record.document = text;
  // A copy that cannot be written leaves the load as it is: the policy was
  // read.
  if (!m_copy.Write(record, error)) Log(2, error);
}

int WorkstationCopyTable::StorePolicy(const std::string& expected, const std::string& next,
                                      std::int64_t& revision) {
  const int stored = m_table.StorePolicy(expected, next, revision);
  if (stored == 0) KeepPolicy(next);
  return stored;
}

int WorkstationCopyTable::ListPolicyRevisions(std::vector<PolicyRevision>& revisions) {
  return m_table.ListPolicyRevisions(revisions);
}

int WorkstationCopyTable::TellKey(const LocalConfigKey& key) {
  if (m_offline) return 0;
  return m_table.TellKey(key);
}

namespace {

// The server's document waiting to be copied for the key a load asks for:
// taken out while the load asks the server, whose answer supersedes it (a
// burst of changes is copied once, as it ended), and put back should the
// server give none, before the copy is read in its place.
struct SupersededCopy {
  std::map<LocalConfigKey, CopyRecord>& staged;
  const LocalConfigKey& key;
  bool held = false;
  CopyRecord record;
  SupersededCopy(std::map<LocalConfigKey, CopyRecord>& waiting, const LocalConfigKey& of, bool take)
      : staged(waiting), key(of) {
    const auto found = take ? staged.find(key) : staged.end();
    if (found == staged.end()) return;
    record = std::move(found->second);
    staged.erase(found);
    held = true;
  }
  ~SupersededCopy() { PutBack(); }
  // Unless the server's answer is waiting in its place.
  void PutBack() {
    if (held) staged.emplace(key, std::move(record));
    held = false;
  }
  void Drop() { held = false; }
};

}  // namespace

int WorkstationCopyTable::QueryConfig(const LocalConfigKey& key, std::string& text) {
  text.clear();
  SupersededCopy superseded(m_staged, key, !m_inRun);
  WriteRemembered();
  Reach reach = EnsureServer();
  if (reach == Reach::Failed) return -1;
  if (reach == Reach::Online) {
    if (!m_inRun) {
      CopyRecord record;
      if (ReadCopy(key, record) == 0 && record.hasPending) {
        const SyncOutcome sent = SendPending(key);
        if (sent.state == SyncOutcome::State::Failed) return Fail(sent.error);
        if (m_offline) reach = Reach::Offline;
      }
    }
  }
  if (reach == Reach::Online) {
    std::int64_t revision = 0;
    std::string storedAt;
    if (m_table.QueryCurrent(key, text, revision, storedAt) == 0) {
      if (!text.empty()) superseded.Drop();
      // A copy that cannot be written leaves the load as it is: the
      // settings were read.
      if (!RememberServer(key, text, revision, storedAt)) {
        --m_failures;
        Log(2, m_lastError);
      }
      return 0;
    }
    if (!LostServer()) return TableFailed();
  }
  superseded.PutBack();
  CopyRecord record;
  const int found = LoadRecord(key, record);
  if (found < 0) return -1;
  if (found > 0) {
    return Fail(m_offlineReason +
                ", and this workstation keeps no copy of the settings of " + UserText(key));
  }
  text = record.hasPending ? record.pendingDocument : record.document;
  if (m_told.insert(key).second) {
    Log(2, m_offlineReason +
               "; using this workstation's copy of the settings of " + UserText(key) +
               " (revision " + std::to_string(record.revision) + ", " + record.storedAt +
               (record.hasPending ? ", with the change kept here since " + record.pendingSince
                                  : std::string()) +
               ")");
  }
  return 0;
}

int WorkstationCopyTable::InsertConfig(const LocalConfigKey& key, const std::string& text) {
  return Save(key, text);
}

int WorkstationCopyTable::UpdateConfig(const LocalConfigKey& key, const std::string& text) {
  return Save(key, text);
}

void WorkstationCopyTable::MarkPending(CopyRecord& record, const std::string& text) const {
  const std::string now = CurrentUtcTime();
  const std::string& before = record.hasPending ? record.pendingDocument : record.document;
  for (const DocumentLeaf& leaf : DocumentMerge::Changed(before, text)) {
    record.changedAt[leaf] = now;
  }
  if (!record.hasPending) record.pendingSince = now;
  record.hasPending = true;
  record.pendingDocument = text;
  record.pendingWorkstation = m_workstation;
}

int WorkstationCopyTable::SaveOffline(const LocalConfigKey& key, const std::string& text) {
  if (!m_offlineWrites) {
    return Fail(m_offlineReason +
                "; the change of the settings of " + UserText(key) + " was not kept");
  }
  CopyRecord record;
  const int found = LoadRecord(key, record);
  if (found < 0) return -1;
  if (found > 0) {
    return Fail(m_offlineReason +
                ", and this workstation keeps no copy of the settings of " + UserText(key) +
                " to keep the change in");
  }
  if (record.hasPending ? record.pendingDocument == text : record.document == text) return 0;
  MarkPending(record, text);
  return KeepRecord(record, true) ? 0 : -1;
}

int WorkstationCopyTable::Save(const LocalConfigKey& key, const std::string& text) {
  WriteRemembered();
  const Reach reach = EnsureServer();
  if (reach == Reach::Failed) return -1;
  if (reach == Reach::Offline) return SaveOffline(key, text);
  CopyRecord record;
  const int found = LoadRecord(key, record);
  if (found < 0) return -1;
  if (found == 0 && record.hasPending) {
    // The plugin's document holds the pending change and this one: both are
    // sent, merged with what the server holds.
    MarkPending(record, text);
    const SyncOutcome sent = Send(record);
    if (sent.state == SyncOutcome::State::Sent) return 0;
    if (sent.state == SyncOutcome::State::Unreachable) return SaveOffline(key, text);
    return Fail(sent.error);
  }
  const bool own = !m_inRun;
  if (own && !m_table.BeginRun(key)) {
    if (LostServer()) return SaveOffline(key, text);
    return TableFailed();
  }
  std::string stored;
  std::int64_t revision = 0;
  std::string storedAt;
  if (m_table.UpdateConfig(key, text) != 0 ||
      m_table.QueryCurrent(key, stored, revision, storedAt) != 0 || (own && !m_table.CommitRun())) {
    if (own) m_table.EndRun();
    if (own && LostServer()) return SaveOffline(key, text);
    return TableFailed();
  }
  if (!RememberServer(key, stored, revision, storedAt)) {
    // Stored on the server; only the copy is behind, which the next load
    // brings up to date.
    --m_failures;
    Log(2, m_lastError);
  }
  return 0;
}

SyncOutcome WorkstationCopyTable::SendPending(const LocalConfigKey& key) {
  WriteRemembered();
  SyncOutcome outcome;
  CopyRecord record;
  const int found = LoadRecord(key, record);
  if (found < 0) {
    outcome.state = SyncOutcome::State::Failed;
    outcome.error = m_lastError;
    return outcome;
  }
  // The host says the server answers again (its feed is back): the next
  // use of the table tries it at once, whether or not anything is pending.
  if (m_offline && !m_inRun) m_lastAttempt = std::chrono::steady_clock::time_point();
  if (found > 0 || !record.hasPending) return outcome;
  const Reach reach = EnsureServer();
  if (reach != Reach::Online) {
    outcome.state =
        reach == Reach::Offline ? SyncOutcome::State::Unreachable : SyncOutcome::State::Failed;
    outcome.error = reach == Reach::Offline ? m_offlineReason : m_lastError;
    return outcome;
  }
  return Send(record);
}

SyncOutcome WorkstationCopyTable::Send(CopyRecord& record) {
  SyncOutcome outcome;
  const LocalConfigKey key = record.key;
  const bool own = !m_inRun;
  const auto failed = [&]() {
    if (own) m_table.EndRun();
    if (own && LostServer()) {
      outcome.state = SyncOutcome::State::Unreachable;
      outcome.error = m_offlineReason;
    } else {
      outcome.state = SyncOutcome::State::Failed;
      outcome.error = m_table.LastError();
    }
    return outcome;
  };
  if (own && !m_table.BeginRun(key)) return failed();
  std::string server;
  std::int64_t serverRevision = 0;
  std::string serverAt;
  if (m_table.QueryCurrent(key, server, serverRevision, serverAt) != 0) return failed();

  std::int64_t pendingRevision = 0;
  std::vector<std::string> lines;
  std::string toStore = record.pendingDocument;
  const bool movedOn = !server.empty() && serverRevision != record.revision;
  if (movedOn) {
    // When the server changed each leaf: the time of the revision, after
    // the one this workstation saw, that gave the leaf its value now.
    std::vector<std::pair<std::string, std::map<DocumentLeaf, Json::Value>>> later;
    bool walked = false;
    const auto walk = [&]() {
      walked = true;
      std::vector<ConfigRevision> revisions;
      if (m_table.ListRevisions(key, revisions) != 0) return;
      std::reverse(revisions.begin(), revisions.end());
      for (const ConfigRevision& revision : revisions) {
        if (revision.number <= record.revision) continue;
        std::string text;
        if (revision.current) {
          text = server;
        } else if (m_table.QueryRevision(key, revision.number, text) != 0) {
          continue;
        }
        std::map<DocumentLeaf, Json::Value> leaves;
        DocumentMerge::Leaves(text, leaves);
        later.emplace_back(revision.storedAt, leaves);
      }
    };
    std::map<DocumentLeaf, Json::Value> baseLeaves;
    DocumentMerge::Leaves(record.document, baseLeaves);
    const auto serverChanged = [&](const DocumentLeaf& leaf) {
      if (!walked) walk();
      std::string at = serverAt;
      const auto valueIn = [&leaf](const std::map<DocumentLeaf, Json::Value>& leaves) {
        const auto found = leaves.find(leaf);
        return found == leaves.end() ? Json::Value() : found->second;
      };
      Json::Value previous = valueIn(baseLeaves);
      for (const auto& revision : later) {
        const Json::Value value = valueIn(revision.second);
        if (!(value == previous)) at = revision.first;
        previous = value;
      }
      return at;
    };
    const auto hereChanged = [&](const DocumentLeaf& leaf) {
      const auto found = record.changedAt.find(leaf);
      return found == record.changedAt.end() ? record.pendingSince : found->second;
    };
    const MergeOutcome merge = DocumentMerge::Merge(record.document, record.pendingDocument,
                                                    server, hereChanged, serverChanged);
    if (!merge.merged) {
      // Not a JSON object on some side: the pending document whole, the
      // server's kept in its revision.
      lines.push_back("the whole document: changed here and on the server; kept this "
                      "workstation's, the other is in revision " +
                      std::to_string(serverRevision));
    } else {
      toStore = merge.text;
      if (!merge.conflicts.empty()) {
        std::string stored;
        std::string at;
        if (m_table.UpdateConfig(key, record.pendingDocument) != 0 ||
            m_table.QueryCurrent(key, stored, pendingRevision, at) != 0) {
          return failed();
        }
      }
      for (const MergeConflict& conflict : merge.conflicts) {
        const std::string here = DocumentMerge::ValueText(conflict.here);
        const std::string there = DocumentMerge::ValueText(conflict.server);
        const std::string name = DocumentFieldName(conflict.leaf.first, conflict.leaf.second);
        if (conflict.keptHere) {
          lines.push_back(name + ": changed here and on the server; kept " + here + " (" +
                          record.pendingWorkstation + ", " +
                          ShortTime(conflict.hereAt, conflict.serverAt) + "), the other value " +
                          there + " is in revision " + std::to_string(serverRevision));
        } else {
          lines.push_back(name + ": changed here and on the server; kept " + there +
                          " (revision " + std::to_string(serverRevision) + ", " +
                          ShortTime(conflict.serverAt, conflict.hereAt) + "), the other value " +
                          here + " is in revision " + std::to_string(pendingRevision));
        }
      }
    }
  }
  std::string stored;
  std::int64_t revision = 0;
  std::string storedAt;
  if (m_table.UpdateConfig(key, toStore) != 0 ||
      m_table.QueryCurrent(key, stored, revision, storedAt) != 0 ||
      (movedOn && m_table.RecordMerge(key, revision, record.pendingWorkstation) != 0)) {
    return failed();
  }
  if (own && !m_table.CommitRun()) return failed();

  record.document = stored;
  record.revision = revision;
  record.storedAt = storedAt;
  record.hasPending = false;
  record.pendingDocument.clear();
  record.pendingWorkstation.clear();
  record.pendingSince.clear();
  record.changedAt.clear();
  if (movedOn) {
    MergeRecord merge;
    merge.revision = revision;
    merge.pendingRevision = pendingRevision;
    merge.mergedAt = CurrentUtcTime();
    merge.conflicts = lines;
    record.merges.push_back(merge);
    if (record.merges.size() > WorkstationCopy::kMergesKept) {
      record.merges.erase(record.merges.begin(),
                          record.merges.end() - WorkstationCopy::kMergesKept);
    }
  }
  if (!KeepRecord(record, false)) {
    // The server holds the change; a copy left pending is sent again
    // and changes nothing then.
    --m_failures;
    Log(2, m_lastError);
  }
  outcome.state = SyncOutcome::State::Sent;
  outcome.revision = revision;
  outcome.merged = movedOn;
  outcome.conflicts = lines;
  for (const std::string& line : lines) Log(2, line);
  Log(2, "sent the change kept on this workstation ('" + m_workstation + "') for the settings of " +
             UserText(key) + " (now revision " + std::to_string(revision) +
             (movedOn ? ", merged with the changes stored on the server meanwhile" : "") + ")");
  return outcome;
}

bool WorkstationCopyTable::BeginRun(const LocalConfigKey& key) {
  WriteRemembered();
  m_staged.clear();
  m_stagedNotes.clear();
  if (m_offline) {
    m_inRun = true;
    return true;
  }
  if (!m_table.BeginRun(key)) {
    Fail(m_table.LastError());
    return false;
  }
  m_inRun = true;
  CopyRecord record;
  const int found = LoadRecord(key, record);
  if (found < 0) {
    EndRun();
    return false;
  }
  if (found == 0 && record.hasPending) {
    const SyncOutcome sent = Send(record);
    if (sent.state != SyncOutcome::State::Sent) {
      Fail(sent.error);
      EndRun();
      return false;
    }
  }
  return true;
}

bool WorkstationCopyTable::CommitRun() {
  if (!m_inRun) return true;
  if (m_table.InRun() && !m_table.CommitRun()) {
    Fail(m_table.LastError());
    EndRun();
    return false;
  }
  m_inRun = false;
  bool written = true;
  for (const auto& staged : m_staged) {
    const bool pending = m_stagedNotes.count(staged.first) > 0;
    if (!WriteRecord(staged.second, pending)) {
      // Offline, the copy is all there is: the change was not kept. Online
      // the server has it, and the next load brings the copy up to date.
      if (m_offline) {
        written = false;
      } else {
        --m_failures;
        Log(2, m_lastError);
      }
    }
  }
  m_staged.clear();
  m_stagedNotes.clear();
  return written;
}

void WorkstationCopyTable::EndRun() {
  m_table.EndRun();
  // Outside a run what waits is the server's, for WriteRemembered.
  if (!m_inRun) return;
  m_staged.clear();
  m_stagedNotes.clear();
  m_inRun = false;
}

int WorkstationCopyTable::ListRevisions(const LocalConfigKey& key,
                                        std::vector<ConfigRevision>& revisions) {
  if (m_table.ListRevisions(key, revisions) != 0) return TableFailed();
  WriteRemembered();
  CopyRecord record;
  std::string error;
  if (m_copy.Read(m_storeName, key, record, error) == 0) {
    for (ConfigRevision& revision : revisions) {
      // This workstation's own record of its merges, for a database that
      // keeps none (an older schema, a role that may not write them).
      for (const MergeRecord& merge : record.merges) {
        if (merge.revision != revision.number || revision.merged) continue;
        revision.merged = true;
        revision.mergedBy = m_workstation;
      }
    }
  }
  return 0;
}

int WorkstationCopyTable::QueryRevision(const LocalConfigKey& key, std::int64_t number,
                                        std::string& text) {
  const int found = m_table.QueryRevision(key, number, text);
  if (found < 0) TableFailed();
  return found;
}

int WorkstationCopyTable::QueryHistoryKeep(std::int64_t& keep) {
  return m_table.QueryHistoryKeep(keep) == 0 ? 0 : TableFailed();
}

int WorkstationCopyTable::SetHistoryKeep(std::int64_t keep) {
  return m_table.SetHistoryKeep(keep) == 0 ? 0 : TableFailed();
}

}  // namespace LocalDBLogical
