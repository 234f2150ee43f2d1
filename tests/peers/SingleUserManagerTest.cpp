#include <SingleUserManager.h>
#include <gtest/gtest.h>

namespace {

using UserLogical::IUser;
using UserLogical::SingleUserManager;
using UserLogical::UserInfo;

TEST(SingleUserManager, NobodyLoggedInGivesNoUser) {
  SingleUserManager manager;
  EXPECT_EQ(manager.GetResourceName(), "UserManager");
  EXPECT_EQ(manager.GetCurrentUserId(), -1);
  boost::shared_ptr<IUser> user;
  manager.GetUser(user, manager.GetCurrentUserId());
  EXPECT_FALSE(user);
}

TEST(SingleUserManager, LoggedInUserCarriesNameAndServerAsKeyTexts) {
  SingleUserManager manager;
  manager.Login("operator", "10.1.2.3:9000");
  const int id = manager.GetCurrentUserId();
  EXPECT_NE(id, -1);

  boost::shared_ptr<IUser> user;
  manager.GetUser(user, id);
  ASSERT_TRUE(user);
  UserInfo info;
  user->GetUserInfo(info);
  EXPECT_EQ(info.id, id);
  EXPECT_EQ(info.login.userName, "operator");
  EXPECT_EQ(info.login.serverAddress, "10.1.2.3:9000");

  boost::shared_ptr<IUser> other;
  manager.GetUser(other, id + 1);
  EXPECT_FALSE(other) << "only the current id names a user";
}

TEST(SingleUserManager, ALaterLoginReplacesTheUserAndLogoutEndsIt) {
  SingleUserManager manager;
  manager.Login("first", "a");
  const int firstId = manager.GetCurrentUserId();
  boost::shared_ptr<IUser> kept;
  manager.GetUser(kept, firstId);

  manager.Login("second", "b");
  EXPECT_NE(manager.GetCurrentUserId(), firstId);
  boost::shared_ptr<IUser> stale;
  manager.GetUser(stale, firstId);
  EXPECT_FALSE(stale);
  UserInfo info;
  kept->GetUserInfo(info);
  EXPECT_EQ(info.login.userName, "first") << "a user handed out stays valid for its holder";

  manager.Logout();
  EXPECT_EQ(manager.GetCurrentUserId(), -1);
  boost::shared_ptr<IUser> none;
  manager.GetUser(none, -1);
  EXPECT_FALSE(none);
}

}  // namespace
