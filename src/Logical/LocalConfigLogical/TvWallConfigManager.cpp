/*
 * Supplies the key table through which SectionManager compares, writes and reads TV wall records.
 */
#include "TvWallConfigManager.h"

namespace LocalConfigLogical {

namespace {

const KeyTable<TvWallConfigInfo>& kTable = TvWallKeyTable();

}  // namespace

const KeyTable<TvWallConfigInfo>& TvWallConfigManager::Keys() { return kTable; }

}  // namespace LocalConfigLogical
