// Writing to the host's log from the plugin: every record names its source
// file as the plugin's path without extension, the qualified operation name
// and the empty module. The format is always a literal.
#pragma once

#include <host/PrintLog.h>

#define LC_LOG(source, function, level, ...) \
  PrintLog::instance()->Log(source, __LINE__, function, "", level, __VA_ARGS__)
