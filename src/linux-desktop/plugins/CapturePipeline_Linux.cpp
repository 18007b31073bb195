/*
 * Builds a GStreamer session from a text description, puts the camera's source in front and splits
 * the stream into a preview widget and a photo branch behind a closed valve. takePhoto raises a
 * flag and opens the valve; onNewSample, on the streaming thread, takes one frame, closes the
 * valve and hands the pixels on. Errors and the end of the stream reach the failure handler
 * through the bus watch. A restart, a failed start and the destructor all clean up through stop.
 */
#include "linux-desktop/plugins/CapturePipeline_Linux.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include "common/util/ErrorDetail.h"
#include "linux-desktop/plugins/CaptureError.h"

namespace {

// Coded formats (MJPG and the like) are decoded before the tee; raw ones go straight on.
std::string branches(bool raw) {
    // Each branch has a queue that throws away its oldest frames when full, so a slow preview or a
    // photo being handled does not hold up the camera or the other branch.
    return std::string("capsfilter name=format ! ") + (raw ? "" : "decodebin ! ") +
           "tee name=split "
           "split. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! "
           "gtksink name=preview sync=false "
           // The shutter passes the end of the stream even while it drops frames.
           "split. ! queue leaky=downstream max-size-buffers=1 ! "
           "valve name=shutter drop=true drop-mode=forward-sticky-events ! "
           "videoconvert ! video/x-raw,format=RGBx ! "
           "appsink name=frames max-buffers=1 drop=true sync=false";
}

bool isRaw(GstCaps* format) {
    // Null and "any" caps are tested first because they have no structure to look at. Both take
    // the raw path, without a decoder.
    return !format || gst_caps_is_any(format) ||
           gst_structure_has_name(gst_caps_get_structure(format, 0), "video/x-raw");
}

// The caller owns the reference this returns and has to release it.
GstElement* child(GstElement* pipeline, const char* name) {
    return gst_bin_get_by_name(GST_BIN(pipeline), name);
}

}  // namespace

CapturePipeline_Linux::CapturePipeline_Linux(FrameHandler frameHandler,
                                             FailureHandler failureHandler)
    : frameHandler(std::move(frameHandler)), failureHandler(std::move(failureHandler)) {}

CapturePipeline_Linux::~CapturePipeline_Linux() {
    stop();
}

std::error_code CapturePipeline_Linux::start(const CameraDevice& camera, GstCaps* format,
                                             const std::function<void(GtkWidget*)>& showPreview,
                                             std::string& detail) {
    stop();
    g_autoptr(GError) error = nullptr;
    pipeline = sinkObject(gst_parse_launch(branches(isRaw(format)).c_str(), &error));
    const GObjectPtr<GstElement> source = sinkObject(camera.createSource());
    if (error || !pipeline || !source) {
        stop();
        return Helper::errorWithDetail(CaptureError::NotStarted, detail);
    }
    g_autoptr(GstElement) filter = child(pipeline.get(), "format");
    if (format)
        g_object_set(filter, "caps", format, nullptr);
    // Elements can be linked only inside the same bin, so the source is added first. The bin holds
    // its own reference, and the local one ends with this method.
    gst_bin_add(GST_BIN(pipeline.get()), source.get());
    const bool linked = gst_element_link(source.get(), filter);

    g_autoptr(GstElement) sink = child(pipeline.get(), "frames");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
        return onNewSample(GST_ELEMENT(sink), data);
    };
    // The sink keeps a bare pointer to this object, so the pipeline must be stopped before the
    // object goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    g_autoptr(GstElement) previewSink = child(pipeline.get(), "preview");
    GtkWidget* widget = nullptr;
    g_object_get(previewSink, "widget", &widget, nullptr);
    preview.reset(widget);
    showPreview(preview.get());

    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline.get());
    busWatch = gst_bus_add_watch(bus, onBusMessage, this);
    // Without a link the camera is not started at all. Many cameras finish starting later, so a
    // start that passes here can still fail, and then onBusMessage reports it.
    const bool started = linked && gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) !=
                                       GST_STATE_CHANGE_FAILURE;
    if (started)
        return {};
    // The watch runs from the main loop, which gets no turn during this method, so the error that
    // explains the failure is still on the bus. It is taken before stop drops the pipeline.
    g_autoptr(GstMessage) message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    stop();
    if (!message)
        return Helper::errorWithDetail(CaptureError::NotStarted, detail);
    detail = describeError(message);
    return CaptureError::CameraError;
}

void CapturePipeline_Linux::stop() {
    // The watch goes first, so that ending a session does not report a failure. The NULL state
    // then ends the streaming threads, after which no callback uses this object and the references
    // can go.
    if (busWatch)
        g_source_remove(busWatch);
    busWatch = 0;
    if (pipeline)
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    pipeline.reset();
    preview.reset();
    // A photo still waited for must not be taken by the next session.
    photoWanted = false;
}

// Needs a running session, as it reaches into the pipeline. The flag is raised before the valve
// opens, so the first frame through finds it set; calling again before that frame comes still
// gives one photo.
void CapturePipeline_Linux::takePhoto() {
    photoWanted = true;
    g_autoptr(GstElement) shutter = child(pipeline.get(), "shutter");
    g_object_set(shutter, "drop", FALSE, nullptr);
}

// The frame's pixels are read where GStreamer keeps them: the JPEG encoder is the only copy.
GstFlowReturn CapturePipeline_Linux::onNewSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<CapturePipeline_Linux*>(data);
    g_autoptr(GstSample) sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    // Several frames may pass before the valve closes. The exchange lets only the first have the
    // flag, and the others are pulled and dropped.
    if (self->photoWanted.exchange(false)) {
        g_autoptr(GstElement) shutter = child(self->pipeline.get(), "shutter");
        // Closed before the handler runs, because the handler may take long and no further frames
        // should be converted meanwhile.
        g_object_set(shutter, "drop", TRUE, nullptr);
        GstVideoInfo info;
        GstVideoFrame frame;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            // The pixels are valid only until the unmap below, so the handler must be done with
            // them when it returns. Rows may be padded, hence the stride from the frame instead of
            // width times four.
            self->frameHandler(RgbFrame{static_cast<const uint8_t*>(frame.data[0]),
                                        GST_VIDEO_FRAME_WIDTH(&frame),
                                        GST_VIDEO_FRAME_HEIGHT(&frame),
                                        size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)), 4});
            gst_video_frame_unmap(&frame);
        }
    }
    return GST_FLOW_OK;
}

gboolean CapturePipeline_Linux::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<CapturePipeline_Linux*>(data);
    std::string failure;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        failure = describeError(message);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        failure = "The camera stopped";
    } else {
        return G_SOURCE_CONTINUE;
    }
    // Returning G_SOURCE_REMOVE ends this watch, so its id is cleared first and stop does not
    // remove it a second time. The handler may destroy this object, so nothing after it may touch
    // `self`.
    self->busWatch = 0;
    self->failureHandler(failure);
    return G_SOURCE_REMOVE;
}

// Accepts error messages only; both callers make sure of the type.
std::string CapturePipeline_Linux::describeError(GstMessage* message) {
    g_autoptr(GError) error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    return std::string("Camera error: ") + (error ? error->message : "unknown");
}
