#pragma once

#include <string>

#include <json/value.h>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"
#include "common/plugins/file/FileContents.h"
#include "common/plugins/file/FileEntries.h"
#include "common/plugins/file/FileSandbox.h"
#include "common/plugins/file/FileSystems.h"

class CallbackContext;

// The web app's own file systems in the user's data directory, reached by file URL.
class File : public CordovaPlugin {
public:
    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    // "write", read by the fast reader: its data may be large.
    bool executeArgumentText(const std::string& action, const std::string& argsText,
                             CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

private:
    static Log::Logger& logger();
    template <class Run>
    static bool answeringFaults(const std::string& action, CallbackContext& callbackContext,
                                Run run);

    template <auto Group, auto Action>
    static bool run(File& file, const CordovaArgs& args, CallbackContext& callbackContext) {
        return ((file.*Group).*Action)(args, callbackContext);
    }

    FileSandbox sandbox;
    FileSystems systems{sandbox};
    FileEntries entries{sandbox};
    FileContents contents{sandbox};
};
