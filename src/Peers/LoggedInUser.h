// The one user that a SingleUserManager has logged in: a fixed record handed
// to whoever asks. Shared between the manager and its callers.
#pragma once

#include <host/UserManager.h>

namespace UserLogical {

class LoggedInUser : public IUser {
 public:
  explicit LoggedInUser(const UserInfo& info);
  void GetUserInfo(UserInfo& info) override;

 private:
  UserInfo m_info;
};

}  // namespace UserLogical
