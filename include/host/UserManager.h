// The user manager peer ("UserManager"): who is logged in.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include <host/Export.h>
#include <host/PluginAPI.h>

namespace UserLogical {

struct UserLoginInfo {
  std::string userName;
  std::string displayName;
  std::string serverAddress;
};

// The key texts of a user's stored settings are login.userName and
// login.serverAddress.
struct UserInfo {
  int id = -1;
  UserLoginInfo login;
};

class ORQ_INTERFACE IUser {
 public:
  virtual ~IUser() = default;
  virtual void GetUserInfo(UserInfo& info) = 0;
};

class ORQ_INTERFACE IUserManager : public OrqPluginAPI::IAbstractResourceManager {
 public:
  virtual int GetCurrentUserId() = 0;
  // Leaves `user` null when nobody is logged in.
  virtual void GetUser(boost::shared_ptr<IUser>& user, int id) = 0;
};

}  // namespace UserLogical
