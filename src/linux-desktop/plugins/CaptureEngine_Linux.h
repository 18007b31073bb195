#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/host/Log.h"
#include "common/ports/CaptureSource.h"
#include "linux-desktop/plugins/CapturePipeline_Linux.h"
#include "linux-desktop/plugins/CaptureWindow_Linux.h"

// The camera of the Linux desktop: the capture window and its GStreamer session. Everything but
// the photo itself happens on the UI thread.
class CaptureEngine_Linux : public CaptureSource {
public:
    ~CaptureEngine_Linux() override;

    void open(Application& application, std::shared_ptr<CaptureListener> listener) override;

private:
    static Log::Logger& logger();

    void openWindow(Application& application, std::shared_ptr<CaptureListener> listener);
    void startCapture();
    void stopCapture();
    void takePhoto();
    void showSettings();
    // Closes the window and answers the waiting call: cancelled, or with `failure`.
    void close(const std::string& failure);
    // On the photo branch's streaming thread.
    void onFrame(const RgbFrame& frame);

    Application* application = nullptr;
    std::unique_ptr<CaptureWindow_Linux> window;
    std::unique_ptr<CapturePipeline_Linux> pipeline;
    std::mutex listenerMutex;
    std::shared_ptr<CaptureListener> listener;
    std::atomic<gint64> popupShownAt{0};
};
