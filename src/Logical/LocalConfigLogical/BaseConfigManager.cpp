#include "BaseConfigManager.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<GeneralConfigInfo>;
using R = GeneralConfigInfo;

// In the order of the XML writer.
const Row kRows[] = {
    Row("NetTimeAdjust", "BaseSettingInfo", &R::NetTimeAdjust, 1),
    Row("AutoLoginBtn", "ShowSetting", &R::AutoLoginBtn, 2),
    Row("AutoAdjustTalk", "TalkConfInfo", &R::AutoAdjustTalk, 3),
    Row("TreeDisplayModel", "BaseSettingInfo", &R::TreeDisplayModel, 5, 0,
        IntConversion::ZeroOneTwo),
    Row("ScreenSoultionRatio", "BaseSettingInfo", &R::ScreenSoultionRatio, 6),
    Row("PreviewSnapshot", "BaseSettingInfo", &R::PreviewSnapshot, 7),
    Row("ZoneInfoDisplay", "BaseSettingInfo", &R::ZoneInfoDisplay, 8, kJsonBool,
        &R::ZoneInfoDisplayAtLoad),
    Row("ACSCardInputMode", "BaseSettingInfo", &R::ACSCardInputMode, 12, 0,
        IntConversion::NonZeroToOne),
    Row("PtzStepRate", "BaseSettingInfo", &R::PtzStepRate, 13),
    Row("PtzStepRateTime", "BaseSettingInfo", &R::PtzStepRateTime, kNoChangeKind),
    Row("KiloSeparateType", "BaseSettingInfo", &R::KiloSeparateType, kNoChangeKind),
    Row("DecimalSeparateType", "BaseSettingInfo", &R::DecimalSeparateType, kNoChangeKind),
    Row("CPUOccupy", "RealMonitorInfo", &R::CPUOccupy, 9),
    Row("EnableEncryption", "Security", &R::EnableEncryption, 10),
    Row("EnableLock", "AutoLockApp", &R::EnableLock, 11),
    Row("Method", "AutoLockApp", &R::Method, 11),
    Row("CheckTime", "AutoLockApp", &R::CheckTime, 11),
    Row("TransientFlag", "", &R::TransientFlag, 4, kNotStored),
};

const KeyTable<GeneralConfigInfo> kTable = MakeKeyTable(kRows);

const std::initializer_list<const char*> kGroups = {
    "BaseSettingInfo", "ShowSetting", "TalkConfInfo", "RealMonitorInfo", "Security", "AutoLockApp"};

}  // namespace

const KeyTable<GeneralConfigInfo>& BaseConfigManager::Keys() { return kTable; }

void BaseConfigManager::SetTransientFlag(bool value) { m_current.TransientFlag = value; }

std::int32_t BaseConfigManager::SetConfig(const GeneralConfigInfo& config) {
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  m_current = config;
  return 0;
}

bool BaseConfigManager::NotifyChanged(bool quiet) {
  Kinds withheld;
  if (quiet) withheld.set(4).set(5).set(8).set(10).set(12);
  return AnnounceChanges(withheld);
}

std::int32_t BaseConfigManager::PacketJsonValue(Json::Value& doc) const {
  return PacketJsonValue(doc, m_current);
}

std::int32_t BaseConfigManager::PacketJsonValue(Json::Value& doc, const GeneralConfigInfo& config) {
  WriteJsonKeys(kTable, kGroups, doc, config);
  return 0;
}

std::int32_t BaseConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, kGroups, parent, m_current);
  return 0;
}

void BaseConfigManager::ReadJsonGroup(const char* groupName, const Json::Value& group,
                                      GeneralConfigInfo& config) {
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
}

bool BaseConfigManager::ReadXmlKey(const char* name, const char* text, GeneralConfigInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

}  // namespace LocalConfigLogical
