#pragma once

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"

// The desktop has no splash screen: "show" and "hide" only succeed.
class SplashScreen : public CordovaPlugin {
public:
    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;

private:
    static Log::Logger& logger();
};
