/*
 * Turns what GStreamer reports about cameras, microphones and H.264 encoders into names and format
 * texts, and into the source elements and fixed caps that a capture runs with. Cameras come from
 * the device monitor, or from the description in PLEXARO_CAMERA_SOURCE, which then replaces the
 * monitor's list. A camera's caps are split into one structure per listed value, each is fixed to
 * a single size and rate, and repeated texts are dropped. Nothing found is kept between calls, and
 * gst_init must have run before the first one.
 */
#include "linux-desktop/plugins/CaptureDevices_Linux.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "common/plugins/camera/CaptureSelection.h"
#include "linux-desktop/glib/GObjectPtr.h"

namespace {

// The name of a video subtype as the settings show it: the four-character code, or the
// RGB layout's name.
std::string subtypeName(const GstStructure* format) {
    static const std::map<std::string, std::string> kRawNames = {
        {"BGRx", "RGB32"},   {"BGRA", "ARGB32"}, {"BGR", "RGB24"}, {"RGB15", "RGB555"},
        {"RGB16", "RGB565"}, {"AYUV", "AYUV"},   {"YUY2", "YUY2"}, {"YVYU", "YVYU"},
        {"YVU9", "YVU9"},    {"UYVY", "UYVY"},   {"NV12", "NV12"}, {"YV12", "YV12"},
        {"I420", "I420"},    {"Y210", "Y210"},   {"Y410", "Y410"}, {"P010_10LE", "P010"},
        {"P016_LE", "P016"}, {"v210", "v210"},   {"v216", "v216"}, {"Y41B", "Y41P"},
    };
    const std::string media = gst_structure_get_name(format);
    if (media == "video/x-raw") {
        const char* raw = gst_structure_get_string(format, "format");
        const auto found = raw ? kRawNames.find(raw) : kRawNames.end();
        // A raw format that is absent or not in the table still gets a text, so the camera's
        // format stays selectable. Two such formats of equal size and rate share one text, and
        // formatsOf keeps the first.
        return found == kRawNames.end() ? "<unknown>" : found->second;
    }
    static const std::map<std::string, std::string> kCodedNames = {
        {"image/jpeg", "MJPG"}, {"video/x-h264", "H264"}, {"video/x-dv", "DVSD"}};
    const auto found = kCodedNames.find(media);
    if (found != kCodedNames.end())
        return found->second;
    int version = 0;
    if (media == "video/mpeg" && gst_structure_get_int(format, "mpegversion", &version))
        return version == 4 ? "MP4V" : version == 1 ? "MPG1" : "<unknown>";
    return "<unknown>";
}

// One structure per value of a listed field.
std::vector<GstStructure*> expanded(std::vector<GstStructure*> structures, const char* field) {
    // Takes over the structures it is given: each one is either passed on as it is or freed once
    // its copies are made. formatsOf calls this once per field, so two pixel formats with two
    // listed rates end as four structures.
    std::vector<GstStructure*> result;
    for (GstStructure* structure : structures) {
        const GValue* values = gst_structure_get_value(structure, field);
        // Only lists are split. A range, such as a width from 160 to 1920, has no separate values
        // to offer and is left for fixedFormat to narrow.
        if (!values || !GST_VALUE_HOLDS_LIST(values)) {
            result.push_back(structure);
            continue;
        }
        g_autoptr(GstStructure) listed = structure;
        for (guint i = 0; i < gst_value_list_get_size(values); ++i) {
            GstStructure* one = gst_structure_copy(listed);
            gst_structure_set_value(one, field, gst_value_list_get_value(values, i));
            result.push_back(one);
        }
    }
    return result;
}

// A camera that takes any size or rate is offered at the usual one.
std::optional<CameraFormat> fixedFormat(GstStructure* structure) {
    // These calls change only fields that are still open. A width range of 160 to 640 becomes 640,
    // the value nearest to 1280, while a width already fixed at 320 stays 320.
    gst_structure_fixate_field_nearest_int(structure, "width", 1280);
    gst_structure_fixate_field_nearest_int(structure, "height", 720);
    gst_structure_fixate_field_nearest_fraction(structure, "framerate", 30, 1);
    // The new caps take over the structure, and fixating settles the fields that are still open.
    // From here the caps own it all, so a rejected format is freed on return too.
    g_autoptr(GstCaps) caps = gst_caps_fixate(gst_caps_new_full(structure, nullptr));
    const GstStructure* fixed = gst_caps_get_structure(caps, 0);
    const char* interlace = gst_structure_get_string(fixed, "interlace-mode");
    int width = 0, height = 0, numerator = 0, denominator = 1;
    // A format that does not state its interlace mode counts as progressive. One without a size or
    // a rate is left out, since its text could not be made.
    if ((interlace && std::string(interlace) != "progressive") ||
        !gst_structure_get_int(fixed, "width", &width) ||
        !gst_structure_get_int(fixed, "height", &height) ||
        !gst_structure_get_fraction(fixed, "framerate", &numerator, &denominator) ||
        denominator == 0) {
        return std::nullopt;
    }
    // The rate in the text is a whole number, rounded down: 30000/1001 shows as 29 and 15/2 as 7.
    // The caps keep the exact fraction.
    return CameraFormat{
        CaptureSelection::formatText(width, height, numerator / denominator, subtypeName(fixed)),
        std::shared_ptr<GstCaps>(g_steal_pointer(&caps), gst_caps_unref)};
}

std::vector<CameraFormat> formatsOf(GstCaps* caps) {
    std::vector<CameraFormat> formats;
    // Formats are chosen by their text, so a second one with the same text could not be told
    // apart; the first that the camera gives wins. Null caps give an empty list.
    std::set<std::string> seen;
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
        std::vector<GstStructure*> structures{gst_structure_copy(gst_caps_get_structure(caps, i))};
        for (const char* field : {"format", "width", "height", "framerate"})
            structures = expanded(std::move(structures), field);
        for (GstStructure* structure : structures) {
            std::optional<CameraFormat> format = fixedFormat(structure);
            if (format && seen.insert(format->text).second)
                formats.push_back(std::move(*format));
        }
    }
    return formats;
}

// What a source offers on its pad, once it is ready.
std::vector<CameraFormat> formatsOfSource(GstElement* source) {
    // An element without a static pad named "src" offers no formats here, and the caller gets an
    // empty list.
    g_autoptr(GstPad) pad = gst_element_get_static_pad(source, "src");
    g_autoptr(GstCaps) caps = pad ? gst_pad_query_caps(pad, nullptr) : nullptr;
    return formatsOf(caps);
}

// The monitor is never started: asking it for its devices then probes the hardware at once, so
// each call sees what is plugged in now.
std::vector<std::shared_ptr<GstDevice>> devicesOfClass(const char* deviceClass) {
    g_autoptr(GstDeviceMonitor) monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, deviceClass, nullptr);
    std::vector<std::shared_ptr<GstDevice>> devices;
    // The devices' references go to the shared pointers; the list itself is freed here.
    g_autoptr(GList) list = gst_device_monitor_get_devices(monitor);
    for (GList* item = list; item; item = item->next)
        devices.emplace_back(GST_DEVICE(item->data), gst_object_unref);
    return devices;
}

std::string nameOf(GstDevice* device) {
    g_autofree gchar* name = gst_device_get_display_name(device);
    return name ? name : "";
}

// The source named by the first element of the description, as GStreamer calls it.
std::string sourceName(const std::string& description) {
    // For "videotestsrc ! video/x-raw" this gives "videotestsrc". A description of one word has no
    // separator and is taken whole. When GStreamer knows no element of that name, the word itself
    // serves as the name.
    const std::string first = description.substr(0, description.find_first_of(" !"));
    g_autoptr(GstElementFactory) factory = gst_element_factory_find(first.c_str());
    if (!factory)
        return first;
    return gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
}

}  // namespace

// Takes a reference of its own to the device, so the caller may drop its one afterwards. Copies of
// the camera share it.
CameraDevice::CameraDevice(std::string name, GstDevice* device, std::string description)
    : deviceName(std::move(name)),
      device(device ? GST_DEVICE(gst_object_ref(device)) : nullptr,
             [](GstDevice* device) {
                 // A shared pointer built with a deleter calls it for a null pointer too, which is
                 // the case for a camera made from a description.
                 if (device)
                     gst_object_unref(device);
             }),
      description(std::move(description)) {}

// Each call makes a new element, so querying the formats and running a capture do not share one. A
// device takes precedence; the description is used only without one.
GstElement* CameraDevice::createSource() const {
    if (device)
        return gst_device_create_element(device.get(), nullptr);
    // The parser takes caps only between two elements, and a description may end with them.
    const std::string bin = description + " ! identity";
    g_autoptr(GError) error = nullptr;
    // TRUE puts the open pads of the inner elements on the bin itself. The free output of identity
    // thus becomes the bin's "src" pad, which formatsOfSource asks for and the pipeline links to.
    return gst_parse_bin_from_description(bin.c_str(), TRUE, &error);
}

// A monitored device already knows its caps. A described source has to be built and opened first,
// and yields an empty list when it cannot be built.
std::vector<CameraFormat> CameraDevice::formats() const {
    if (device) {
        g_autoptr(GstCaps) caps = gst_device_get_caps(device.get());
        return formatsOf(caps);
    }
    const GObjectPtr<GstElement> source = sinkObject(createSource());
    if (!source)
        return {};
    // Many sources learn what their device offers only when it is opened, which happens on the way
    // to READY. The step back to NULL closes it again, and an element must be in that state before
    // its last reference goes.
    gst_element_set_state(source.get(), GST_STATE_READY);
    std::vector<CameraFormat> formats = formatsOfSource(source.get());
    gst_element_set_state(source.get(), GST_STATE_NULL);
    return formats;
}

std::vector<CameraDevice> CaptureDevices_Linux::cameras() {
    // An empty variable counts as unset. The described camera is listed without being tried, so a
    // faulty description shows up only when its source is made.
    if (const char* description = std::getenv("PLEXARO_CAMERA_SOURCE"); description && *description)
        return {CameraDevice(sourceName(description), nullptr, description)};
    std::vector<CameraDevice> cameras;
    for (const auto& device : devicesOfClass("Video/Source"))
        cameras.emplace_back(nameOf(device.get()), device.get(), "");
    return cameras;
}

std::vector<std::string> CaptureDevices_Linux::microphoneNames() {
    std::vector<std::string> names;
    for (const auto& device : devicesOfClass("Audio/Source"))
        names.push_back(nameOf(device.get()));
    return names;
}

std::vector<std::string> CaptureDevices_Linux::encoderNames() {
    // The marginal rank as the lower limit leaves out encoders that GStreamer ranks below it,
    // which it does not pick by itself.
    g_autolist(GstElementFactory) factories = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_MARGINAL);
    g_autoptr(GstCaps) h264 = gst_caps_new_empty_simple("video/x-h264");
    std::vector<std::string> names;
    for (GList* item = factories; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        // The factory's pad templates decide, so no encoder is created: one that can put out
        // several codings is listed as long as H.264 is among them.
        if (gst_element_factory_can_src_any_caps(factory, h264))
            names.push_back(
                gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME));
    }
    return names;
}

// The cameras are listed afresh, so a name selected earlier may be gone by now.
std::optional<CameraDevice> CaptureDevices_Linux::camera(const std::string& name) {
    std::vector<CameraDevice> all = cameras();
    // An index is always taken below, and an empty list has no element for it.
    if (all.empty())
        return std::nullopt;
    std::vector<std::string> names;
    for (const CameraDevice& camera : all)
        names.push_back(camera.name());
    return all[CaptureSelection::indexOfName(names, name)];
}
