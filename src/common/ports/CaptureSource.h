#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/ports/InstalledPort.h"

class Application;

// One video frame in 8-bit RGB or RGBx, rows top-down; the pixels live for the call only.
struct RgbFrame {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    int bytesPerPixel = 3;
};

// What the capture window tells the camera plugin; called on the platform's threads.
class CaptureListener {
public:
    virtual ~CaptureListener() = default;
    // The frame the user took; true when it was kept.
    virtual bool photoTaken(const RgbFrame& frame) = 0;
    // The capture window has gone: closed by the user (`failure` empty) or because the camera
    // failed to start or went away (`failure` says what happened).
    virtual void captureEnded(const std::string& failure) = 0;
};

// The platform's camera: a capture window over the main window with a live preview and buttons
// to take a photo, change the settings and close.
class CaptureSource : public InstalledPort<CaptureSource> {
public:
    virtual ~CaptureSource() = default;
    // Opens the capture window (or raises it when it is open) and starts the capture; callable
    // from any thread.
    virtual void open(Application& application, std::shared_ptr<CaptureListener> listener) = 0;
};
