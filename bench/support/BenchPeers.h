// The peers a benchmark host hands to the plugin: one logged-in user and an
// in-memory document table, as small as a peer can be, so that what the
// benchmarks measure is the plugin and the libraries it calls.
#pragma once

#include <map>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <host/LocalDBManager.h>
#include <host/UserManager.h>

namespace bench {

class BenchUser : public UserLogical::IUser {
 public:
  void GetUserInfo(UserLogical::UserInfo& info) override {
    info.id = 1;
    info.login.userName = "bench";
    info.login.displayName = "bench";
    info.login.serverAddress = "10.0.0.1";
  }
};

class BenchUserManager : public UserLogical::IUserManager {
 public:
  std::string GetResourceName() override { return "UserManager"; }
  std::string GetPluginName() override { return "BenchUserPlugin"; }
  int GetCurrentUserId() override { return 1; }
  void GetUser(boost::shared_ptr<UserLogical::IUser>& user, int id) override {
    user = id == 1 ? m_user : nullptr;
  }

 private:
  boost::shared_ptr<UserLogical::IUser> m_user = boost::make_shared<BenchUser>();
};

// Documents by key, held in memory; every write succeeds.
class MemoryDocumentTable : public LocalDBLogical::ILocalConfigTable {
 public:
  int QueryConfig(const LocalDBLogical::LocalConfigKey& key, std::string& text) override {
    const auto found = documents.find(key);
    if (found == documents.end()) {
      text.clear();
    } else {
      text.assign(found->second);  // into the caller's buffer, as a database row is read
    }
    return 0;
  }
  int InsertConfig(const LocalDBLogical::LocalConfigKey& key, const std::string& text) override {
    documents[key] = text;
    return 0;
  }
  int UpdateConfig(const LocalDBLogical::LocalConfigKey& key, const std::string& text) override {
    documents[key] = text;
    return 0;
  }

  std::map<LocalDBLogical::LocalConfigKey, std::string> documents;
};

class BenchDBManager : public LocalDBLogical::ILocalDBManager {
 public:
  std::string GetResourceName() override { return "LocalDBManager"; }
  std::string GetPluginName() override { return "BenchDBPlugin"; }
  LocalDBLogical::ILocalConfigTable* GetLocalConfigTable() override { return &table; }

  MemoryDocumentTable table;
};

}  // namespace bench
