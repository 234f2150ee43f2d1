// Drives the plugin library as the client does, through the public headers.
#include <host/Host.h>
#include <local_config/LocalConfig.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace LocalConfigLogical;

// Exercises the plugin through its exported entry point, from registration through the state
// before initialization to the six sections that exist after it. The tests share the one instance
// that the entry point gives, and nothing here tears it down, so sections created by one test are
// still there in the next. Order matters for that reason: the checks on an uninitialized service
// hold only while no earlier test in the process has called Initialize.
OrqPluginAPI::IClientLogicalPluginAPI* Plugin() {
  return dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(Orq_Plugin_GetInstance());
}

// The resource manager is the service itself seen through a more general interface; the cast gives
// null if it does not implement ILocalConfig.
ILocalConfig* Service() { return dynamic_cast<ILocalConfig*>(Plugin()->GetResourceManager()); }

TEST(PluginShell, OneInstanceRegisteredOnEveryCall) {
  // The registry may already hold entries, so the checks below count from this size. Two calls add
  // two entries, at before and before + 1, although both point to the same object.
  const std::size_t before = qRegisteredStaticPluginInstances().size();
  OrqPluginAPI::IPluginAPI* first = Orq_Plugin_GetInstance();
  OrqPluginAPI::IPluginAPI* second = Orq_Plugin_GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  const auto& registered = qRegisteredStaticPluginInstances();
  ASSERT_EQ(registered.size(), before + 2);
  EXPECT_EQ(registered[before], first);
  EXPECT_EQ(registered[before + 1], first);
  EXPECT_EQ(first->GetPluginName(), "LocalConfigLogical");
}

TEST(PluginShell, ServiceBeforeInitializeAnswersAsAStoreWithoutSections) {
  ASSERT_NE(Plugin(), nullptr);
  ILocalConfig* service = Service();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->GetResourceName(), "LocalConfigLogical");
  EXPECT_EQ(service->GetPluginName(), "LocalConfigLogical");
  // Covers the valid types 1 to 6 and the neighbours on both sides, since before Initialize even a
  // valid type has no section.
  for (int type = -1; type <= 7; ++type) EXPECT_EQ(service->GetConfigInterface(type), nullptr);
  EXPECT_EQ(service->SaveLocalConfig(), -1);
  EXPECT_EQ(service->ResetLocalConfig(), -1);
  EXPECT_EQ(service->LoadLocalConfig(true), -1);
  EXPECT_EQ(service->LoadAlarmTypeInfo(), -1);
  EXPECT_EQ(service->LoadConfigInfoToJson(), "");
  FileStorageInfo files;
  EXPECT_EQ(service->PacketLocalConfigToJson(GeneralConfigInfo(), VideoConfigInfo(),
                                             TvWallConfigInfo(), AlarmLinkInfo(), files,
                                             KeyConfigInfo()),
            "");
}

TEST(PluginShell, HostOperationsReportSuccess) {
  auto* plugin = Plugin();
  EXPECT_TRUE(plugin->AddResourceManager(nullptr));
  EXPECT_TRUE(plugin->RemoveResourceManager(nullptr));
  EXPECT_TRUE(plugin->RemoveResourceManager(nullptr)) << "removing what is not there";
  EXPECT_TRUE(plugin->Initialize());
  plugin->Uninitialize();
  // The service is fetched again after Uninitialize, and its General section must still be there.
  EXPECT_NE(Service()->GetConfigInterface(General), nullptr) << "Uninitialize has no effect";
}

TEST(PluginShell, InitializeCreatesTheSectionsAndASecondOneKeepsThem) {
  auto* plugin = Plugin();
  ASSERT_TRUE(plugin->Initialize());
  ILocalConfig* service = Service();
  IBasicConfig* general = service->GetConfigInterface(General);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->GetConfigType(), General);
  auto* generalConfig = dynamic_cast<IGeneralConfig*>(general);
  ASSERT_NE(generalConfig, nullptr);
  GeneralConfigInfo record;
  // This value marks the section: had the second Initialize built new sections, the pointer would
  // differ or the 12 would be lost.
  record.CPUOccupy = 12;
  generalConfig->SetConfig(record);

  ASSERT_TRUE(plugin->Initialize());
  EXPECT_EQ(service->GetConfigInterface(General), general);
  GeneralConfigInfo after;
  generalConfig->GetConfig(after);
  EXPECT_EQ(after.CPUOccupy, 12);
  // 0 and 7 lie directly outside the valid range 1 to 6, so an error of one at either end shows up
  // here.
  for (int type : {0, 7, -1, 100}) EXPECT_EQ(service->GetConfigInterface(type), nullptr);
}

}  // namespace

namespace {

TEST(PluginShell, EveryTypeAnswersItsSection) {
  ASSERT_TRUE(Plugin()->Initialize());
  for (int type = 1; type <= 6; ++type) {
    IBasicConfig* section = Service()->GetConfigInterface(type);
    ASSERT_NE(section, nullptr) << type;
    EXPECT_EQ(section->GetConfigType(), type);
  }
  // A matching type number does not prove the right class, so each section is also cast to the
  // interface its callers will use.
  EXPECT_NE(dynamic_cast<IGeneralConfig*>(Service()->GetConfigInterface(General)), nullptr);
  EXPECT_NE(dynamic_cast<IVideoConfig*>(Service()->GetConfigInterface(Video)), nullptr);
  EXPECT_NE(dynamic_cast<IFileStorageConfig*>(Service()->GetConfigInterface(FileStorage)), nullptr);
  EXPECT_NE(dynamic_cast<IAlarmConfig*>(Service()->GetConfigInterface(Alarm)), nullptr);
  EXPECT_NE(dynamic_cast<IKeyConfig*>(Service()->GetConfigInterface(Key)), nullptr);
  EXPECT_NE(dynamic_cast<ITvWallConfig*>(Service()->GetConfigInterface(TvWall)), nullptr);
}

}  // namespace
