/*
 * Holds at most one user in memory: Login replaces whoever was there, Logout clears the user and
 * sets the id to -1, and GetUser answers only for the current id.
 */
#include "SingleUserManager.h"

#include "LoggedInUser.h"

namespace UserLogical {

SingleUserManager::SingleUserManager() : m_nextId(1), m_currentId(-1) {}

std::string SingleUserManager::GetResourceName() { return "UserManager"; }

std::string SingleUserManager::GetPluginName() { return "UserManager"; }

int SingleUserManager::GetCurrentUserId() { return m_currentId; }

void SingleUserManager::GetUser(boost::shared_ptr<IUser>& user, int id) {
  if (m_user && id == m_currentId) {
    user = m_user;
  } else {
    user.reset();
  }
}

void SingleUserManager::Login(const std::string& userName, const std::string& serverAddress) {
  UserInfo info;
  // Logout does not reset the counter, so after a second Login the id is 2 and GetUser(1) empties
  // the caller's pointer.
  info.id = m_nextId++;
  info.login.userName = userName;
  info.login.displayName = userName;
  info.login.serverAddress = serverAddress;
  m_user.reset(new LoggedInUser(info));
  m_currentId = info.id;
}

void SingleUserManager::Logout() {
  m_user.reset();
  m_currentId = -1;
}

}  // namespace UserLogical
