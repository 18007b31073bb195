#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gst/gst.h>

// One format a camera offers: its text for the settings and the fixed caps that choose it.
struct CameraFormat {
    std::string text;
    std::shared_ptr<GstCaps> caps;
};

// One camera: a device the desktop knows, or the source the user named in PLEXARO_CAMERA_SOURCE.
class CameraDevice {
public:
    CameraDevice(std::string name, GstDevice* device, std::string description);

    const std::string& name() const { return deviceName; }
    // A new source element of this camera; null when it cannot be made.
    GstElement* createSource() const;
    // Its progressive formats, in the order the camera gives them.
    std::vector<CameraFormat> formats() const;

private:
    std::string deviceName;
    std::shared_ptr<GstDevice> device;
    std::string description;
};

// The capture devices of this machine, as the device monitor lists them.
class CaptureDevices_Linux {
public:
    static std::vector<CameraDevice> cameras();
    static std::vector<std::string> microphoneNames();
    // The H.264 video encoders GStreamer has.
    static std::vector<std::string> encoderNames();
    // The camera of that name, else the first; nothing without any camera.
    static std::optional<CameraDevice> camera(const std::string& name);
};
