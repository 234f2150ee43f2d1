// The plugin library's one export: the single plugin object, created on the
// first call and recorded with the host's plugin registration on every call.
#pragma once

#include <host/Export.h>
#include <host/PluginAPI.h>

extern "C" ORQ_EXPORT OrqPluginAPI::IPluginAPI* Orq_Plugin_GetInstance();
