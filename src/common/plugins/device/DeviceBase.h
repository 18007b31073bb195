#pragma once

#include <string>

#include "common/bridge/CordovaPlugin.h"

// Answers the page's device query from texts collected once, when the plugin is initialised;
// each platform supplies its own texts.
class DeviceBase : public CordovaPlugin {
public:
    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

protected:
    virtual std::string deviceVersion() = 0;
    virtual std::string devicePlatform() = 0;
    virtual std::string deviceModel() = 0;
    // Whether the machine is a virtual one (the standard device plugin's "isVirtual").
    virtual bool deviceIsVirtual() = 0;

    // What the model text tells about the machine.
    struct Hardware {
        std::string uid;
        // 1 only for a 32-bit process on a 64-bit system (the page's "is64bit" key keeps the
        // name it has always had); 0 for a native 64-bit process.
        int is64bit = 0;
        int majorVersion = 0;
        int minorVersion = 0;
        int buildNumber = 0;
        int maxTouches = 0;
        int screenWidth = 0;
        int screenHeight = 0;
        int monitorsCount = 0;
    };
    // The model as the JSON text web applications already parse, spacing included.
    static std::string describeHardware(const Hardware& hardware);

private:
    std::string uuid;
    std::string version;
    std::string platform;
    std::string cordova;
    std::string model;
    bool isVirtual = false;
};
