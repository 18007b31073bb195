/*
 * Runs the capture window and its camera session for a listener that waits for photos. A call to
 * open moves to the UI thread, which makes the window or brings the present one forward, and
 * starts the pipeline from the current selection. Photos come back through onFrame on the
 * streaming thread and leave the session running, while cancelling and failures end in close,
 * which answers the listener and forgets it. Both threads use the listener, hence its mutex.
 */
#include "linux-desktop/plugins/CaptureEngine_Linux.h"

#include "common/host/Application.h"
#include "common/host/Client.h"
#include "common/plugins/camera/CaptureSelection.h"
#include "linux-desktop/engine/NativeHandles_Linux.h"
#include "linux-desktop/plugins/CaptureDevices_Linux.h"
#include "linux-desktop/plugins/CaptureSettingsDialog_Linux.h"

LOG_DEFINE_CLASS_LOGGER(CaptureEngine_Linux, "CaptureEngine_Linux")

namespace {

constexpr const char* kNoCamera = "No camera found";
// The pop-up stays long enough to be read.
constexpr gint64 kPopupMicroseconds = 700000;

}  // namespace

// The host is ending: nobody is left to answer.
CaptureEngine_Linux::~CaptureEngine_Linux() {
    // Left to themselves, the members would go in reverse order: the listener and its mutex before
    // the pipeline, whose streaming thread may still use them in onFrame. The pipeline also has to
    // stop before the window that shows its preview goes.
    pipeline.reset();
    window.reset();
}

void CaptureEngine_Linux::open(Application& app, std::shared_ptr<CaptureListener> listener) {
    app.getClient()->runOnUiThread(
        [this, &app, listener = std::move(listener)]() mutable { openWindow(app, listener); });
}

void CaptureEngine_Linux::openWindow(Application& app, std::shared_ptr<CaptureListener> waiting) {
    LOG_FUNCTION();
    // GStreamer starts with the first capture: a host whose page takes no photo never loads it.
    gst_init(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        listener = std::move(waiting);
    }
    application = &app;
    // With the window already open, the running session is kept and its next photos go to the new
    // listener.
    if (window) {
        window->present();
        return;
    }
    GtkWindow* owner = gtkWindowOf(app.getMainWindow());
    if (!owner || CaptureDevices_Linux::cameras().empty()) {
        LOG_WARNING(logger()) << "No camera to capture with";
        // Works without a window or pipeline too: both steps find nothing to undo, and the
        // listener still gets its answer.
        close(kNoCamera);
        return;
    }
    window = std::make_unique<CaptureWindow_Linux>(
        owner, CaptureWindow_Linux::Commands{[this] { takePhoto(); }, [this] { showSettings(); },
                                             [this] { close(""); }});
    startCapture();
}

void CaptureEngine_Linux::startCapture() {
    const CaptureSelection::Texts selected = CaptureSelection::instance().current();
    const std::optional<CameraDevice> camera = CaptureDevices_Linux::camera(selected.camera);
    if (!camera) {
        close(kNoCamera);
        return;
    }
    const std::vector<CameraFormat> formats = camera->formats();
    std::vector<std::string> texts;
    for (const CameraFormat& format : formats)
        texts.push_back(format.text);
    // The caps are only borrowed from `formats`, which has to outlive the call to start. A camera
    // that lists no formats gets null, which leaves the choice to GStreamer.
    GstCaps* format =
        formats.empty()
            ? nullptr
            : formats[CaptureSelection::indexOfFormat(texts, selected.resolution)].caps.get();
    pipeline = std::make_unique<CapturePipeline_Linux>(
        [this](const RgbFrame& frame) { onFrame(frame); },
        [this](const std::string& failure) {
            LOG_FUNCTION();
            LOG_WARNING(logger()) << "Capture ended: " << failure;
            close(failure);
        });
    std::string failure;
    const auto showPreview = [this](GtkWidget* preview) { window->setPreview(preview); };
    // An error code is true when it holds an error, so this branch is the failed start.
    if (pipeline->start(*camera, format, showPreview, failure)) {
        LOG_FUNCTION();
        LOG_WARNING(logger()) << "Capture did not start: " << failure;
        close(failure);
        return;
    }
}

void CaptureEngine_Linux::stopCapture() {
    if (window)
        window->setPreview(nullptr);
    pipeline.reset();
}

void CaptureEngine_Linux::takePhoto() {
    // There may be no session, for instance while the settings are open.
    if (!pipeline || !pipeline->running())
        return;
    window->showTakingPhoto();
    // Noted before the photo is asked for, because onFrame may read it on the streaming thread as
    // soon as a frame passes.
    popupShownAt = g_get_monotonic_time();
    pipeline->takePhoto();
}

// The camera is stopped while the settings are shown, and startCapture reads the selection anew,
// so a changed camera or format applies at once. The window is checked again because it may have
// been closed in the meantime.
void CaptureEngine_Linux::showSettings() {
    stopCapture();
    CaptureSettingsDialog_Linux::run(window->window());
    if (window)
        startCapture();
}

void CaptureEngine_Linux::close(const std::string& failure) {
    stopCapture();
    window.reset();
    std::shared_ptr<CaptureListener> waiting;
    {
        // The listener is moved out, so a second close answers nobody. It is called after the lock
        // is released, so that code it runs can take the mutex again.
        std::lock_guard<std::mutex> guard(listenerMutex);
        waiting = std::move(listener);
    }
    if (waiting)
        waiting->captureEnded(failure);
}

// The photo branch has a thread of its own, so waiting here holds up no preview frame. The pop-up
// goes before the answer, so that the window takes input again when the page has its photo.
void CaptureEngine_Linux::onFrame(const RgbFrame& frame) {
    // With the pop-up shown at 1000000 and the frame here at 1200000, 500000 microseconds are left
    // to wait; a frame at 1800000 gives a negative rest and goes on at once.
    const gint64 left = popupShownAt + kPopupMicroseconds - g_get_monotonic_time();
    if (left > 0)
        g_usleep(gulong(left));
    application->getClient()->runOnUiThread([this] {
        // Checked when the task runs, since the window may have closed after it was queued.
        if (window)
            window->hideTakingPhoto();
    });
    std::shared_ptr<CaptureListener> waiting;
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        // Copied, not moved as in close: the listener stays for further photos and for the final
        // answer.
        waiting = listener;
    }
    if (waiting)
        waiting->photoTaken(frame);
}
