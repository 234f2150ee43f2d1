#include "BaseConfigManager.h"

namespace LocalConfigLogical {

namespace {

const KeyTable<GeneralConfigInfo>& kTable = GeneralKeyTable();

}  // namespace

const KeyTable<GeneralConfigInfo>& BaseConfigManager::Keys() { return kTable; }

void BaseConfigManager::SetTransientFlag(bool value) { m_current.TransientFlag = value; }

}  // namespace LocalConfigLogical
