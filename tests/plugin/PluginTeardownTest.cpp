// The host destroys the plugin object at unload; notifications still queued
// in the UI loop then find their sections gone.
#include <gtest/gtest.h>

#include "support/PluginHost.h"

namespace {

using namespace LocalConfigLogical;

// Follows change notifications from SaveLocalConfig, which queues them, to the UI loop, which
// delivers them. One test deletes the plugin while notifications are still queued and expects the
// observer to hear nothing; the other keeps the host alive and expects delivery once the loop
// runs. The loop is reached through a global instance, so its queue outlives the plugin.
TEST(PluginTeardown, QueuedNotificationsAfterTheUnloadCallNobody) {
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath("/nonexistent-data-dir");
  auto* plugin = dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(Orq_Plugin_GetInstance());
  TestUserManager users;
  users.LogIn("bob", "srv");
  TestDBManager database;
  plugin->AddResourceManager(&users);
  plugin->AddResourceManager(&database);
  plugin->Initialize();
  auto* service = dynamic_cast<ILocalConfig*>(plugin->GetResourceManager());
  auto* general = dynamic_cast<IGeneralConfig*>(service->GetConfigInterface(General));
  RecordingObserver<IGeneralConfigObserver> observer;
  general->RegisterObserver(&observer);
  GeneralConfigInfo record;
  record.NetTimeAdjust = true;
  general->SetConfig(record);
  ASSERT_EQ(service->SaveLocalConfig(), 1);
  // Without a queued task at this point, the silence checked at the end would prove nothing.
  ASSERT_GT(Common::CMessageLoopForUI::GetInstance()->PendingTaskCount(), 0u);

  plugin->Uninitialize();
  delete plugin;  // as the host does at unload
  // The tasks left in the queue do run, yet none may reach the observer through the deleted
  // sections.
  EXPECT_GT(Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(), 0u);
  EXPECT_TRUE(observer.Kinds().empty());
}

TEST(PluginTeardown, ObserversHearOfChangesWhenTheUiLoopRuns) {
  PluginHost host;
  RecordingObserver<IGeneralConfigObserver> first, second;
  host.General()->RegisterObserver(&first);
  host.General()->RegisterObserver(&second);
  GeneralConfigInfo record;
  record.AutoLoginBtn = true;
  record.CheckTime = 1;
  host.General()->SetConfig(record);
  ASSERT_EQ(host.service->SaveLocalConfig(), 1);
  EXPECT_TRUE(first.Kinds().empty()) << "delivered on the UI thread only";
  host.RunUi();
  // Two changed fields give two notifications, in this order.
  EXPECT_EQ(first.Kinds(), (std::vector<std::int32_t>{2, 11}));
  EXPECT_EQ(second.Kinds(), first.Kinds());
  // The observers are declared after the host and so are destroyed before it; unregistering leaves
  // it no pointers to them.
  host.General()->UnregisterObserver(&first);
  host.General()->UnregisterObserver(&second);
}

}  // namespace
