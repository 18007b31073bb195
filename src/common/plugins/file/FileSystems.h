#pragma once

#include <json/value.h>

#include "common/plugins/file/SandboxedActions.h"

// The actions that describe the two file systems and resolve a URL to an entry.
class FileSystems : public SandboxedActions {
public:
    using SandboxedActions::SandboxedActions;

    bool requestFileSystem(const Json::Value& args, CallbackContext& callbackContext);
    bool resolveFileSystemUri(const Json::Value& args, CallbackContext& callbackContext);
    bool requestAllPaths(const Json::Value& args, CallbackContext& callbackContext);
    bool requestAllFileSystems(const Json::Value& args, CallbackContext& callbackContext);

private:
    static Log::Logger& logger();
};
