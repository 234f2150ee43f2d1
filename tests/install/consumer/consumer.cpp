// A host as another team's package builds it: the host services and the
// one-user manager, from the installed headers and libraries.
#include <cstdio>

#include <host/GlobalDataCenter.h>
#include <peers/SingleUserManager.h>

int main() {
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath("/nonexistent");
  UserLogical::SingleUserManager users;
  users.Login("alice", "localhost");
  std::printf("user %d\n", users.GetCurrentUserId());
  return users.GetCurrentUserId() < 0;
}
