/*
 * Answers the plugin host's questions with a fixed name and its own in-memory table.
 */
#include "ScratchDatabase.h"

std::string ScratchDatabase::GetResourceName() { return "LocalDBManager"; }

std::string ScratchDatabase::GetPluginName() { return "LocalDBManager"; }

LocalDBLogical::ILocalConfigTable* ScratchDatabase::GetLocalConfigTable() { return &table; }
