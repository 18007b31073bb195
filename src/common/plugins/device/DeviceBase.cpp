#include "common/plugins/device/DeviceBase.h"

#include <array>
#include <cstdio>

#include <json/value.h>

#include "common/bridge/CallbackContext.h"

bool DeviceBase::execute(const std::string& action, const Json::Value&,
                         CallbackContext& callbackContext) {
    if (action != "getDeviceInfo")
        return false;
    Json::Value info(Json::objectValue);
    info["uuid"] = uuid;
    info["version"] = version;
    info["platform"] = platform;
    info["cordova"] = cordova;
    info["model"] = model;
    info["isVirtual"] = isVirtual;
    callbackContext.success(info);
    return true;
}

void DeviceBase::initialize(Application* app) {
    CordovaPlugin::initialize(app);
    uuid = "0";
    version = deviceVersion();
    platform = devicePlatform();
    cordova = "dev";
    model = deviceModel();
    isVirtual = deviceIsVirtual();
}

std::string DeviceBase::describeHardware(const Hardware& hardware) {
    std::array<char, 300> text{};
    std::snprintf(text.data(), text.size(),
                  "{\"uid\": \"%s\", \"is64bit\": %d, \"winVersion\" : \"%d.%d (%d)\" , "
                  "\"maxTouches\": %d, \"screenWidth\" : %d, \"screenHeight\" : %d, "
                  "\"monitorsCount\" : %d}",
                  hardware.uid.c_str(), hardware.is64bit, hardware.majorVersion,
                  hardware.minorVersion, hardware.buildNumber, hardware.maxTouches,
                  hardware.screenWidth, hardware.screenHeight, hardware.monitorsCount);
    return text.data();
}
