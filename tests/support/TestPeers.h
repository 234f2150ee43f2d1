// Peers of the tests' own: a user manager with one switchable user and the
// in-memory document table (MemoryDocumentTable), here counting its calls
// and able to refuse its writes, or fail its queries as a damaged database
// does.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <MemoryDocumentTable.h>
#include <host/LocalDBManager.h>
#include <host/UserManager.h>

class TestUser : public UserLogical::IUser {
 public:
  TestUser(std::string name, std::string server) : m_name(std::move(name)), m_server(std::move(server)) {}
  void GetUserInfo(UserLogical::UserInfo& info) override {
    info.id = 7;
    info.login.userName = m_name;
    info.login.displayName = "display " + m_name;
    info.login.serverAddress = m_server;
  }

 private:
  std::string m_name;
  std::string m_server;
};

class TestUserManager : public UserLogical::IUserManager {
 public:
  std::string GetResourceName() override { return "UserManager"; }
  std::string GetPluginName() override { return "TestUserPlugin"; }
  int GetCurrentUserId() override { return m_user ? 7 : -1; }
  void GetUser(boost::shared_ptr<UserLogical::IUser>& user, int id) override {
    user = id == 7 ? m_user : nullptr;
  }
  void LogIn(const std::string& name, const std::string& server) {
    m_user = boost::make_shared<TestUser>(name, server);
  }
  void LogOut() { m_user.reset(); }

 private:
  boost::shared_ptr<UserLogical::IUser> m_user;
};

// `documents` holds every key's document (see MemoryDocumentTable).
class MemoryConfigTable : public LocalDBLogical::MemoryDocumentTable {
 public:
  int QueryConfig(const LocalDBLogical::LocalConfigKey& key, std::string& text) override {
    ++queries;
    if (failQueries) {
      text = failedQueryText;
      return -1;
    }
    return MemoryDocumentTable::QueryConfig(key, text);
  }
  int InsertConfig(const LocalDBLogical::LocalConfigKey& key, const std::string& text) override {
    ++inserts;
    if (refuseWrites) return -1;
    return MemoryDocumentTable::InsertConfig(key, text);
  }
  int UpdateConfig(const LocalDBLogical::LocalConfigKey& key, const std::string& text) override {
    ++updates;
    if (refuseWrites) return -1;
    return MemoryDocumentTable::UpdateConfig(key, text);
  }

  int queries = 0;
  int inserts = 0;
  int updates = 0;
  bool refuseWrites = false;
  // A failed query answers -1 and leaves this in the caller's text.
  bool failQueries = false;
  std::string failedQueryText;
};

class TestDBManager : public LocalDBLogical::ILocalDBManager {
 public:
  std::string GetResourceName() override { return "LocalDBManager"; }
  std::string GetPluginName() override { return "TestDBPlugin"; }
  LocalDBLogical::ILocalConfigTable* GetLocalConfigTable() override { return table; }

  MemoryConfigTable memory;
  LocalDBLogical::ILocalConfigTable* table = &memory;
};
