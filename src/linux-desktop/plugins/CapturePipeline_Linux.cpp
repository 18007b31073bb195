#include "linux-desktop/plugins/CapturePipeline_Linux.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include "common/util/ErrorDetail.h"
#include "linux-desktop/plugins/CaptureError.h"

namespace {

// Coded formats (MJPG and the like) are decoded before the tee; raw ones go straight on.
std::string branches(bool raw) {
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
    return !format || gst_caps_is_any(format) ||
           gst_structure_has_name(gst_caps_get_structure(format, 0), "video/x-raw");
}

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
    GError* error = nullptr;
    pipeline = gst_parse_launch(branches(isRaw(format)).c_str(), &error);
    GstElement* source = camera.createSource();
    if (error || !pipeline || !source) {
        if (error)
            g_error_free(error);
        if (source)
            gst_object_unref(source);
        stop();
        return Helper::errorWithDetail(CaptureError::NotStarted, detail);
    }
    GstElement* filter = child(pipeline, "format");
    if (format)
        g_object_set(filter, "caps", format, nullptr);
    gst_bin_add(GST_BIN(pipeline), source);
    const bool linked = gst_element_link(source, filter);
    gst_object_unref(filter);

    GstElement* sink = child(pipeline, "frames");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
        return onNewSample(GST_ELEMENT(sink), data);
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);
    GstElement* previewSink = child(pipeline, "preview");
    g_object_get(previewSink, "widget", &preview, nullptr);
    gst_object_unref(previewSink);
    showPreview(preview);

    GstBus* bus = gst_element_get_bus(pipeline);
    busWatch = gst_bus_add_watch(bus, onBusMessage, this);
    const bool started =
        linked && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    std::error_code failure;
    if (!started) {
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        failure = Helper::errorWithDetail(CaptureError::NotStarted, detail);
        if (message) {
            failure = CaptureError::CameraError;
            detail = describeError(message);
            gst_message_unref(message);
        }
    }
    gst_object_unref(bus);
    if (failure)
        stop();
    return failure;
}

void CapturePipeline_Linux::stop() {
    if (busWatch)
        g_source_remove(busWatch);
    busWatch = 0;
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    pipeline = nullptr;
    if (preview)
        g_object_unref(preview);
    preview = nullptr;
    photoWanted = false;
}

void CapturePipeline_Linux::takePhoto() {
    photoWanted = true;
    GstElement* shutter = child(pipeline, "shutter");
    g_object_set(shutter, "drop", FALSE, nullptr);
    gst_object_unref(shutter);
}

// The frame's pixels are read where GStreamer keeps them: the JPEG encoder is the only copy.
GstFlowReturn CapturePipeline_Linux::onNewSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<CapturePipeline_Linux*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    if (self->photoWanted.exchange(false)) {
        GstElement* shutter = child(self->pipeline, "shutter");
        g_object_set(shutter, "drop", TRUE, nullptr);
        gst_object_unref(shutter);
        GstVideoInfo info;
        GstVideoFrame frame;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            self->frameHandler(RgbFrame{static_cast<const uint8_t*>(frame.data[0]),
                                        GST_VIDEO_FRAME_WIDTH(&frame),
                                        GST_VIDEO_FRAME_HEIGHT(&frame),
                                        size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)), 4});
            gst_video_frame_unmap(&frame);
        }
    }
    gst_sample_unref(sample);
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
    self->busWatch = 0;
    self->failureHandler(failure);
    return G_SOURCE_REMOVE;
}

std::string CapturePipeline_Linux::describeError(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = std::string("Camera error: ") + (error ? error->message : "unknown");
    if (error)
        g_error_free(error);
    return text;
}
