#pragma once

#include "common/host/Log.h"
#include "common/plugins/device/DeviceBase.h"

// The device texts of the Linux desktop. The screen facts come from the display the host has
// open, read on the thread that owns GDK.
class Device_Linux : public DeviceBase {
public:
    ~Device_Linux() override = default;

protected:
    std::string deviceVersion() override;
    std::string devicePlatform() override;
    std::string deviceModel() override;
    bool deviceIsVirtual() override;

private:
    static Log::Logger& logger();

    std::string applicationUid();
};
