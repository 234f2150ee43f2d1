// The "UserManager" peer for hosts with one session: at most one user is
// logged in at a time, given by name and server address. The host owns the
// manager; the user object is shared with callers of GetUser.
#pragma once

#include "PeersExport.h"

#include <host/UserManager.h>

#include <boost/shared_ptr.hpp>
#include <string>

namespace UserLogical {

class ORQ_PEERS_API SingleUserManager : public IUserManager {
 public:
  SingleUserManager();

  std::string GetResourceName() override;
  std::string GetPluginName() override;
  // -1 while nobody is logged in.
  int GetCurrentUserId() override;
  // Leaves `user` null unless `id` is the logged-in user's id.
  void GetUser(boost::shared_ptr<IUser>& user, int id) override;

  // Logs the user in, replacing whoever was; each login gets a new id.
  void Login(const std::string& userName, const std::string& serverAddress);
  void Logout();

 private:
  int m_nextId;
  int m_currentId;
  boost::shared_ptr<IUser> m_user;
};

}  // namespace UserLogical
