#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <system_error>

#include <gst/gst.h>
#include <gtk/gtk.h>

#include "common/ports/CaptureSource.h"
#include "linux-desktop/glib/GObjectPtr.h"
#include "linux-desktop/plugins/CaptureDevices_Linux.h"

// One capture session: camera → tee → live preview (a GTK widget) and → the frames of photos,
// delivered as RGBx on GStreamer's streaming thread. Frames reach the photo branch only while a
// photo is wanted, so the preview is all the work a running camera costs.
class CapturePipeline_Linux {
public:
    // A taken frame, on the streaming thread.
    using FrameHandler = std::function<void(const RgbFrame&)>;
    // The camera failed or went away, on the UI thread.
    using FailureHandler = std::function<void(const std::string&)>;

    CapturePipeline_Linux(FrameHandler frameHandler, FailureHandler failureHandler);
    ~CapturePipeline_Linux();
    CapturePipeline_Linux(const CapturePipeline_Linux&) = delete;
    CapturePipeline_Linux& operator=(const CapturePipeline_Linux&) = delete;

    // Starts `camera` in `format` (any when null); when it cannot run, a `CaptureError` with its
    // text, GStreamer's words included, in `detail`.
    // `showPreview` gets the preview widget before the camera plays: a widget outside any
    // window by then would make the sink open a window of its own.
    std::error_code start(const CameraDevice& camera, GstCaps* format,
                          const std::function<void(GtkWidget*)>& showPreview, std::string& detail);
    void stop();
    bool running() const { return pipeline != nullptr; }
    // The next frame goes to the frame handler.
    void takePhoto();

private:
    static GstFlowReturn onNewSample(GstElement* sink, gpointer data);
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    static std::string describeError(GstMessage* message);

    FrameHandler frameHandler;
    FailureHandler failureHandler;
    GObjectPtr<GstElement> pipeline;
    GObjectPtr<GtkWidget> preview;
    guint busWatch = 0;
    std::atomic<bool> photoWanted{false};
};
