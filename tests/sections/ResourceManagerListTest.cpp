/*
 * Checks that ResourceManagerList keeps its entries in the order they were added, ignores a
 * pointer it already has, and finds the first entry whose name matches exactly while passing over
 * null.
 */
#include "ResourceManagerList.h"

#include <gtest/gtest.h>

namespace {

class Named : public OrqPluginAPI::IAbstractResourceManager {
 public:
  explicit Named(std::string name) : m_name(std::move(name)) {}
  std::string GetResourceName() override { return m_name; }
  std::string GetPluginName() override { return "Peer"; }

 private:
  std::string m_name;
};

TEST(ResourceManagerList, FindsTheFirstExactNameSkippingNulls) {
  LocalConfigLogical::ResourceManagerList list;
  Named first("LocalDBManager"), second("LocalDBManager"), user("UserManager");
  list.Add(nullptr);
  list.Add(&first);
  list.Add(&user);
  list.Add(&second);
  list.Add(&first);  // already there
  // Null counts as an entry and the repeated pointer does not: null, first, user and second make
  // 4.
  EXPECT_EQ(list.Entries().size(), 4u);
  EXPECT_EQ(list.FindResourceManager("LocalDBManager"), &first);
  EXPECT_EQ(list.FindResourceManager("localdbmanager"), nullptr);
  EXPECT_EQ(list.FindResourceManager("LocalDBManager "), nullptr);
  EXPECT_EQ(list.FindResourceManager("UserManager"), &user);
  // Removal goes by pointer, so the other entry of the same name stays and is now the one found.
  list.Remove(&first);
  EXPECT_EQ(list.FindResourceManager("LocalDBManager"), &second);
  list.Remove(&first);  // not there: no change
  EXPECT_EQ(list.Entries().size(), 3u);
  EXPECT_EQ(list.Entries()[0], nullptr);
  EXPECT_EQ(list.Entries()[1], &user);
}

}  // namespace
