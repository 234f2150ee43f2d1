/*
 * Builds the one scene the load and save benchmarks share, and ends the process if a check on it
 * fails. The constructor ships the alarm type files, has the plugin load them, applies the
 * configuration and saves it, then keeps the stored row as the reference document. StoreDocument
 * and ShipAlarmTypeFiles later restore the row and the files from the kept copies.
 */
#include "support/PluginScene.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

using namespace LocalConfigLogical;

void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark scene: %s\n", what.c_str());
  std::exit(2);
}

PluginScene& PluginScene::Get() {
  // Built on the first call, so that call bears the whole set-up cost.
  static PluginScene scene;
  return scene;
}

PluginScene::PluginScene() {
  m_shippedFiles = AlarmTypeFiles(kAlarmTypes, kCategories);
  ShipAlarmTypeFiles();
  config = FullConfiguration(dir, kCategories);
  if (driver.service->LoadAlarmTypeInfo() != 1) Fail("the alarm type file did not load");
  AlarmLinkInfo alarm;
  driver.Get<IAlarmConfig>(Alarm)->GetConfig(alarm);
  if (alarm.AlarmTypeInfo.size() != static_cast<std::size_t>(kAlarmTypes)) {
    Fail("the alarm type file did not give every type");
  }
  // BuildDocumentDirectly works from this config, so it must hold the types as the plugin read
  // them.
  config.alarm.AlarmTypeInfo = alarm.AlarmTypeInfo;
  ApplyFullConfiguration();
  if (driver.service->SaveLocalConfig() != 1) Fail("the first save failed");
  driver.RunUi();
  document = driver.database.table.documents[key];
  // The baseline must be the same work: the document it builds is the one
  // the plugin stored, byte for byte.
  if (BuildDocumentDirectly(config).toStyledString() != document) {
    Fail("the directly built document differs from the stored one:\n" + document);
  }
}

void PluginScene::ApplyFullConfiguration() {
  driver.Get<IGeneralConfig>(General)->SetConfig(config.general);
  driver.Get<IVideoConfig>(Video)->SetConfig(config.video);
  driver.Get<IFileStorageConfig>(FileStorage)->SetConfig(config.files);
  driver.Get<IAlarmConfig>(Alarm)->SetConfig(config.alarm, true);
  driver.Get<IKeyConfig>(Key)->SetConfig(config.key);
  driver.Get<ITvWallConfig>(TvWall)->SetConfig(config.tvWall);
}

void PluginScene::StoreDocument() { driver.database.table.documents[key] = document; }

void PluginScene::ShipAlarmTypeFiles() const {
  for (const auto& file : m_shippedFiles) dir.Write(file.first, file.second);
}

}  // namespace bench
