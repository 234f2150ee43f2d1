// Everything a plugin or a host program needs of the host layer and of the
// peer plugins' interfaces.
#pragma once

#include <host/Export.h>
#include <host/GlobalDataCenter.h>
#include <host/LocalDBManager.h>
#include <host/MessageLoop.h>
#include <host/PluginAPI.h>
#include <host/PrintLog.h>
#include <host/UserManager.h>
