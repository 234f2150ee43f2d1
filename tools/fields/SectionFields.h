// The tool's fields of the six public records, one table per record in the
// record's own field order, each derived from the plugin's key table of the
// section (see FieldsOf). Fields that live in memory only and are never
// stored (General's TransientFlag and ZoneInfoDisplayAtLoad) are not
// settings and are left out.
#pragma once

#include <local_config/LocalConfig.h>

#include <string>
#include <vector>

#include "FieldTable.h"

const std::vector<FieldRow<LocalConfigLogical::GeneralConfigInfo>>& GeneralFields();
const std::vector<FieldRow<LocalConfigLogical::VideoConfigInfo>>& VideoFields();
const std::vector<FieldRow<LocalConfigLogical::FileStorageInfo>>& FileStorageFields();
const std::vector<FieldRow<LocalConfigLogical::AlarmLinkInfo>>& AlarmFields();
const std::vector<FieldRow<LocalConfigLogical::KeyConfigInfo>>& KeyFields();
const std::vector<FieldRow<LocalConfigLogical::TvWallConfigInfo>>& TvWallFields();

// The per-alarm-type table as `alarm-types` and `get Alarm.AlarmTypeInfo`
// print it: a header line, then one line per type in ascending id order.
std::string AlarmTypeListing(const LocalConfigLogical::AlarmTypeTable& types);
