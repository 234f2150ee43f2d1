/*
 * Supplies the key table through which SectionManager compares, writes and reads video records.
 */
#include "VideoConfigManager.h"

namespace LocalConfigLogical {

namespace {

const KeyTable<VideoConfigInfo>& kTable = VideoKeyTable();

}  // namespace

const KeyTable<VideoConfigInfo>& VideoConfigManager::Keys() { return kTable; }

}  // namespace LocalConfigLogical
