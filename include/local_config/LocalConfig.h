// Everything other plugins compile against to use the local configuration.
#pragma once

#include <local_config/IAlarmConfig.h>
#include <local_config/IBasicConfig.h>
#include <local_config/IFileStorageConfig.h>
#include <local_config/IGeneralConfig.h>
#include <local_config/IKeyConfig.h>
#include <local_config/ILocalConfig.h>
#include <local_config/LocalConfigPlugin.h>
#include <local_config/ITvWallConfig.h>
#include <local_config/IVideoConfig.h>
