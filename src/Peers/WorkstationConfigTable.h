// The settings table as one workstation of a shared database sees it. Some
// fields name things of one machine (a storage folder), not preferences of
// the operator; the database keeps their values per user and workstation
// (see WorkstationDocument), and which fields they are is a setting of the
// database (IFieldScopeSettings). This layer over a peer's table hands the
// plugin the user's document with this workstation's own values in it, and
// splits what the plugin stores, so that a value set at one workstation
// never reaches another and a fallback folder stored at one stays there.
//
// Owned by the database manager that owns the table beneath; both peers
// give their plugin this layer.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SitePolicyStore.h"

namespace LocalDBLogical {

// Which fields of the stored document are kept per workstation, as the
// database records it, by stored key name ("RecordConfig.RecPath"). Fields
// the database names nothing about take their default: the storage paths
// are the workstation's, every other field roams.
class ORQ_PEERS_API IFieldScopeSettings {
 public:
  // The fields the database names: true for the workstation's, false for
  // roaming. 0, or -1 on error.
  virtual int QueryFieldScopes(std::map<std::string, bool>& scopes) = 0;
  // Records the field's scope; inside the caller's transaction if one is
  // open. 0, or -1 on error.
  virtual int StoreFieldScope(const std::string& field, bool workstation) = 0;
  // Every key with a stored document. 0, or -1 on error.
  virtual int ListKeys(std::vector<LocalConfigKey>& keys) = 0;
  // Keeps other writers of `key` out until the caller's transaction ends,
  // where the store has such locks. 0, or -1 on error.
  virtual int HoldKey(const LocalConfigKey& key) = 0;
  // The document stored under `key` now, read for the merging of a store
  // only: unlike QueryConfig it is no read of the caller's, which a later
  // write would be compared with. 0, or -1 on error.
  virtual int QueryStoredDocument(const LocalConfigKey& key, std::string& text) = 0;
  // The site's defaults: the default configuration that the site
  // administrator gave every user, and its version. `text` is empty when
  // none are stored, or when this role may not read them. 0, or -1 on error.
  virtual int QuerySiteDefaults(std::string& text, std::int64_t& version) = 0;
  // Records `text` (a JSON object) under `version` as the site's defaults,
  // in a transaction of its own, unless those stored are of that version or
  // a newer one. 0 stored, 1 left as they were, -1 on error.
  virtual int StoreSiteDefaults(const std::string& text, std::int64_t version) = 0;

 protected:
  ~IFieldScopeSettings() = default;
};

class ORQ_PEERS_API WorkstationConfigTable final : public ILocalConfigTable {
 public:
  WorkstationConfigTable(ILocalConfigTable& table, IFieldScopeSettings& settings,
                         ISitePolicyStore& policy);

  // The name under which this workstation's values are kept. Until it is
  // set, the machine's host name.
  void SetWorkstation(const std::string& name);
  const std::string& Workstation() const;
  // The table beneath from now on (the peer's own, or the layer that keeps
  // a workstation's copy for an outage over it).
  void SetTable(ILocalConfigTable& table);
  // The policy's store from now on (the peer's table, or the layer that
  // keeps a workstation's copy for an outage over it).
  void SetPolicy(ISitePolicyStore& policy);

  // A key without a document, where the site's defaults are stored, gets
  // them (with their version as its DefaultVersion) stored as its first
  // document, through this layer as the plugin's own first store would be,
  // and answered: the plugin loads the site's defaults, not its built-in
  // ones. A store that fails fails the query, as the plugin's would fail
  // its save. The text answered is for the plugin's reader, which looks
  // its groups up by name: the stored one with this workstation's own
  // values put in (WorkstationDocument::ForPlugin) and the site policy's.
  int QueryConfig(const LocalConfigKey& key, std::string& text) override;
  int InsertConfig(const LocalConfigKey& key, const std::string& text) override;
  int UpdateConfig(const LocalConfigKey& key, const std::string& text) override;

  // The fields kept per workstation now, by stored key name. 0, or -1.
  int WorkstationFields(std::set<std::string>& fields);
  // Makes `field` the workstation's or roaming, for every user. A field
  // made roaming takes, in each user's document, the value this
  // workstation reads; one made the workstation's gives every workstation
  // the roaming value as its own. 0 done, 1 nothing to do (it already
  // was), -1 error (the store's LastError tells).
  int SetFieldScope(const std::string& field, bool workstation);
  // The key's document as this workstation reads it without the site
  // policy: the user's own values of the locked fields, as a backup keeps
  // them. Empty when nothing is stored. 0, or -1 on error.
  int QueryOwnDocument(const LocalConfigKey& key, std::string& text);
  // The document as this workstation reads `stored` (a revision's text).
  int ReadAsWorkstation(const std::string& stored, std::string& text);
  // Every key with a stored document, for hosts that act on every user. 0,
  // or -1 on error (the store's LastError tells).
  int ListKeys(std::vector<LocalConfigKey>& keys);
  // Records the site's defaults (see IFieldScopeSettings): 0 stored, 1
  // left (not older), -1 on error (the store's LastError tells).
  int StoreSiteDefaults(const std::string& text, std::int64_t version);
  // The first document of a user without one: the site's defaults with
  // their version, or an empty text when there are none. 0, or -1.
  int FirstDocument(std::string& text);

  // The site policy (see SitePolicyStore.h). A query answers the document
  // with the locked values in it; a store keeps each locked field's own
  // value, as this workstation read it, whatever the writer wrote there.
  ISitePolicyStore& Policy();
  // The fields the policy in force locks, by stored key name, with their
  // values (see SitePolicy::Locks). 0, or -1 (the store's LastError tells).
  int QueryLocks(std::map<std::string, Json::Value>& locks);
  // The locked fields whose written value a store through this layer
  // replaced by the user's own (the writer wrote another value than the
  // policy's), each once, in the order met; empty when every store kept
  // what it was given.
  const std::vector<std::string>& KeptOwnValues() const;
  // How many stores so far wrote a locked field otherwise than the policy
  // holds it (the built-in default of a first login among them), so that
  // their writer's next read differs from what it wrote: each was told to
  // the key's watchers (ISitePolicyStore::TellKey).
  std::size_t ToldCount() const;

 private:
  // Reads the policy in force into m_locks. 0, or -1.
  int ReadLocks();
  int Store(const LocalConfigKey& key, const std::string& text, bool insert);

  ILocalConfigTable* m_table;
  IFieldScopeSettings& m_settings;
  ISitePolicyStore* m_policy;
  std::string m_workstation;
  // The last JSON document replaced by a text that is no JSON object (a
  // legacy XML document being loaded), whose workstations' values the next
  // store of the key takes over.
  std::map<LocalConfigKey, std::string> m_carried;
  // What the last query of each key through this layer found stored: the
  // other workstations' values that the next store of it keeps. The store
  // replaces exactly what was read; a peer that compares a write with the
  // read before it refuses it when another connection stored in between.
  std::map<LocalConfigKey, std::string> m_read;
  // The policy last read, and its locks.
  std::string m_policyText;
  std::map<std::string, Json::Value> m_locks;
  std::vector<std::string> m_keptOwn;
  std::size_t m_told = 0;
};

}  // namespace LocalDBLogical
