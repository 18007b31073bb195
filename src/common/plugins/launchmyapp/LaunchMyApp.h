#pragma once

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"

// Hands the page, once, the argument the program was started with.
class LaunchMyApp : public CordovaPlugin {
public:
    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;

private:
    static Log::Logger& logger();
};
