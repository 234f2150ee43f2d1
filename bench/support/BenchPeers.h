// The peers a benchmark host hands to the plugin: one logged-in user and the
// in-memory document table (MemoryDocumentTable) as it is, as small as a peer
// can be, so that what the benchmarks measure is the plugin and the
// libraries it calls.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <MemoryDocumentTable.h>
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

using LocalDBLogical::MemoryDocumentTable;

class BenchDBManager : public LocalDBLogical::ILocalDBManager {
 public:
  std::string GetResourceName() override { return "LocalDBManager"; }
  std::string GetPluginName() override { return "BenchDBPlugin"; }
  LocalDBLogical::ILocalConfigTable* GetLocalConfigTable() override { return &table; }

  MemoryDocumentTable table;
};

}  // namespace bench
