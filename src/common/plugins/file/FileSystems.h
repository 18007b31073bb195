#pragma once

#include <json/value.h>

#include "common/plugins/file/SandboxedActions.h"

// The actions that describe the two file systems and resolve a URL to an entry.
class FileSystems : public SandboxedActions {
public:
    using SandboxedActions::SandboxedActions;

    bool requestFileSystem(const CordovaArgs& args, CallbackContext& callbackContext);
    bool resolveFileSystemUri(const CordovaArgs& args, CallbackContext& callbackContext);
    bool requestAllPaths(const CordovaArgs& args, CallbackContext& callbackContext);
    bool requestAllFileSystems(const CordovaArgs& args, CallbackContext& callbackContext);

private:
    static Log::Logger& logger();
};
