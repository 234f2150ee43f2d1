#include "WorkstationConfigTable.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "JsonObjectText.h"
#include "SitePolicy.h"
#include "SectionKeyTables.h"
#include "WorkstationDocument.h"

namespace LocalDBLogical {

namespace {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace

WorkstationConfigTable::WorkstationConfigTable(ILocalConfigTable& table,
                                               IFieldScopeSettings& settings,
                                               ISitePolicyStore& policy)
    : m_table(&table), m_settings(settings), m_policy(&policy), m_workstation(HostName()) {}

void WorkstationConfigTable::SetWorkstation(const std::string& name) {
  if (!name.empty()) m_workstation = name;
}

const std::string& WorkstationConfigTable::Workstation() const { return m_workstation; }

void WorkstationConfigTable::SetTable(ILocalConfigTable& table) { m_table = &table; }

void WorkstationConfigTable::SetPolicy(ISitePolicyStore& policy) { m_policy = &policy; }

int WorkstationConfigTable::WorkstationFields(std::set<std::string>& fields) {
  fields.clear();
  std::map<std::string, bool> scopes;
  if (m_settings.QueryFieldScopes(scopes) != 0) return -1;
  for (const LocalConfigLogical::StoredKey& key : LocalConfigLogical::StoredKeys()) {
    const auto named = scopes.find(key.name);
    if (named != scopes.end() ? named->second : key.machineBound) fields.insert(key.name);
  }
  return 0;
}

int WorkstationConfigTable::ReadAsWorkstation(const std::string& stored, std::string& text) {
  std::set<std::string> fields;
  if (WorkstationFields(fields) != 0) return -1;
  text = WorkstationDocument::ForWorkstation(stored, m_workstation, fields);
  return 0;
}

int WorkstationConfigTable::QueryConfig(const LocalConfigKey& key, std::string& text) {
  std::string stored;
  const int answer = m_table->QueryConfig(key, stored);
  if (answer != 0) {
    text.clear();
    return answer;
  }
  if (stored.empty()) {
    std::string first;
    if (FirstDocument(first) != 0) {
      text.clear();
      return -1;
    }
    if (!first.empty()) {
      m_read[key] = stored;
      if (Store(key, first, true) != 0 || m_table->QueryConfig(key, stored) != 0) {
        text.clear();
        return -1;
      }
    }
  }
  m_read[key] = stored;
  text.clear();
  if (ReadLocks() != 0) return -1;
  if (stored.empty()) return 0;
  std::set<std::string> fields;
  if (WorkstationFields(fields) != 0) return -1;
  // For the plugin, which reads the groups it knows: its own values put
  // in, the rest of the text as stored.
  text = SitePolicy::Apply(WorkstationDocument::ForPlugin(stored, m_workstation, fields), m_locks);
  return 0;
}

int WorkstationConfigTable::QueryOwnDocument(const LocalConfigKey& key, std::string& text) {
  std::string stored;
  if (m_table->QueryConfig(key, stored) != 0) {
    text.clear();
    return -1;
  }
  if (stored.empty()) {
    text.clear();
    return 0;
  }
  return ReadAsWorkstation(stored, text);
}

int WorkstationConfigTable::ReadLocks() {
  std::string policy;
  if (m_policy->QueryPolicy(policy) != 0) return -1;
  if (policy != m_policyText) {
    m_locks = SitePolicy::LocksOf(policy);
    m_policyText = policy;
  }
  return 0;
}

int WorkstationConfigTable::QueryLocks(std::map<std::string, Json::Value>& locks) {
  if (ReadLocks() != 0) return -1;
  locks = m_locks;
  return 0;
}

const std::vector<std::string>& WorkstationConfigTable::KeptOwnValues() const {
  return m_keptOwn;
}

std::size_t WorkstationConfigTable::ToldCount() const { return m_told; }

ISitePolicyStore& WorkstationConfigTable::Policy() { return *m_policy; }

int WorkstationConfigTable::StoreSiteDefaults(const std::string& text, std::int64_t version) {
  return m_settings.StoreSiteDefaults(text, version);
}

int WorkstationConfigTable::FirstDocument(std::string& text) {
  text.clear();
  std::string defaults;
  std::int64_t version = 0;
  if (m_settings.QuerySiteDefaults(defaults, version) != 0) return -1;
  Json::Value root;
  // Only a JSON object is ever stored as the site's defaults; anything else
  // found there (edited by hand) gives the built-in defaults.
  if (defaults.empty() || !ReadJsonObject(defaults, root)) return 0;
  // As the plugin writes a document: the version it was made from under
  // VersionInfo, which a later import with --check compares.
  Json::Value& info = root[LocalConfigLogical::kVersionGroup];
  if (!info.isObject()) info = Json::Value(Json::objectValue);
  info[LocalConfigLogical::kDefaultVersionKey] = Json::Value(static_cast<Json::Int64>(version));
  text = root.toStyledString();
  return 0;
}

int WorkstationConfigTable::InsertConfig(const LocalConfigKey& key, const std::string& text) {
  return Store(key, text, true);
}

int WorkstationConfigTable::UpdateConfig(const LocalConfigKey& key, const std::string& text) {
  return Store(key, text, false);
}

int WorkstationConfigTable::Store(const LocalConfigKey& key, const std::string& text, bool insert) {
  std::set<std::string> fields;
  if (WorkstationFields(fields) != 0) return -1;
  // The other workstations' values are those the caller's read found
  // (see m_read); a write that follows no read takes them from what is
  // stored now, through the copy of an outage when the store is away.
  std::string previous;
  const auto read = m_read.find(key);
  if (read != m_read.end()) {
    previous = read->second;
  } else if (m_settings.QueryStoredDocument(key, previous) != 0 &&
             m_table->QueryConfig(key, previous) != 0) {
    return -1;
  }
  if (!previous.empty() && !WorkstationDocument::IsJsonObject(previous)) {
    const auto carried = m_carried.find(key);
    if (carried != m_carried.end()) previous = carried->second;
  }
  const bool splits = WorkstationDocument::IsJsonObject(text);
  // A locked field keeps the user's own value, as this workstation read it;
  // the policy is the one the read found, or the one in force now.
  if (read == m_read.end() && ReadLocks() != 0) return -1;
  std::vector<std::string> overridden;
  std::string kept = text;
  std::string own;
  if (!m_locks.empty()) {
    own = WorkstationDocument::ForWorkstation(previous, m_workstation, fields);
    kept = SitePolicy::KeepOwn(text, own, m_locks, overridden);
  }
  const std::string stored = WorkstationDocument::ForStore(kept, previous, m_workstation, fields);
  int answer = insert ? m_table->InsertConfig(key, stored) : m_table->UpdateConfig(key, stored);
  m_read.erase(key);
  // The writer holds values that its next read will not give back: its
  // workstation is told, so that a host that reloads on notices shows the
  // policy's values again.
  if (answer == 0 && !overridden.empty()) {
    ++m_told;
    if (m_policy->TellKey(key) != 0) answer = -1;
    // Where nothing was stored before, the written value is the user's own.
    if (answer == 0 && WorkstationDocument::IsJsonObject(own)) {
      for (const std::string& name : overridden) {
        if (std::find(m_keptOwn.begin(), m_keptOwn.end(), name) == m_keptOwn.end()) {
          m_keptOwn.push_back(name);
        }
      }
    }
  }
  if (answer == 0) {
    if (splits) {
      m_carried.erase(key);
    } else if (WorkstationDocument::IsJsonObject(previous)) {
      m_carried[key] = previous;
    }
  }
  return answer;
}

int WorkstationConfigTable::SetFieldScope(const std::string& field, bool workstation) {
  std::set<std::string> fields;
  if (WorkstationFields(fields) != 0) return -1;
  if ((fields.count(field) != 0) == workstation) return 1;
  // A field made the workstation's keeps the roaming value in its group,
  // which every workstation without a value of its own reads: nothing in
  // the documents changes. One made roaming takes this workstation's value.
  if (!workstation) {
    std::vector<LocalConfigKey> keys;
    if (m_settings.ListKeys(keys) != 0) return -1;
    for (const LocalConfigKey& key : keys) {
      std::string stored;
      if (m_settings.HoldKey(key) != 0 || m_table->QueryConfig(key, stored) != 0) return -1;
      const std::string roaming =
          WorkstationDocument::WithRoamingField(stored, m_workstation, field);
      if (roaming != stored && m_table->UpdateConfig(key, roaming) != 0) return -1;
    }
  }
  return m_settings.StoreFieldScope(field, workstation) == 0 ? 0 : -1;
}

int WorkstationConfigTable::ListKeys(std::vector<LocalConfigKey>& keys) {
  return m_settings.ListKeys(keys);
}

}  // namespace LocalDBLogical
