#include "KeyConfigManager.h"

namespace LocalConfigLogical {

namespace {

const KeyTable<KeyConfigInfo>& kTable = KeyKeyTable();

}  // namespace

const KeyTable<KeyConfigInfo>& KeyConfigManager::Keys() { return kTable; }

}  // namespace LocalConfigLogical
