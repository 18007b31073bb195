#include "linux-desktop/plugins/Device_Linux.h"

#include <sys/utsname.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <gdk/gdk.h>
#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/host/Config.h"
#include "linux-desktop/plugins/VirtualMachine.h"

// Last: Xlib defines macros (Status, None, Bool) that clash with ordinary names.
#if defined(GDK_WINDOWING_X11) && defined(PLEXARO_X11_INPUT)
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#endif

LOG_DEFINE_CLASS_LOGGER(Device_Linux, "Device_Linux")

static PluginCreatorImpl<Device_Linux> creator("Device");

namespace {

struct DisplayFacts {
    int maxTouches = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int monitorsCount = 0;
};

// Touch screens only: touch pads move a pointer and do not count.
int maxDirectTouches(GdkDisplay* display) {
#if defined(GDK_WINDOWING_X11) && defined(PLEXARO_X11_INPUT)
    if (GDK_IS_X11_DISPLAY(display)) {
        Display* xdisplay = gdk_x11_display_get_xdisplay(display);
        int opcode = 0, event = 0, error = 0;
        if (!XQueryExtension(xdisplay, "XInputExtension", &opcode, &event, &error))
            return 0;
        gdk_x11_display_error_trap_push(display);
        int count = 0;
        int touches = 0;
        XIDeviceInfo* devices = XIQueryDevice(xdisplay, XIAllDevices, &count);
        for (int i = 0; devices && i < count; ++i) {
            for (int c = 0; c < devices[i].num_classes; ++c) {
                const auto* touch = reinterpret_cast<XITouchClassInfo*>(devices[i].classes[c]);
                if (touch->type == XITouchClass && touch->mode == XIDirectTouch) {
                    touches = std::max(touches, touch->num_touches);
                }
            }
        }
        if (devices)
            XIFreeDeviceInfo(devices);
        gdk_x11_display_error_trap_pop_ignored(display);
        return touches;
    }
#endif
    // Other display servers do not tell how many contacts a touch screen takes.
    GdkSeat* seat = gdk_display_get_default_seat(display);
    return seat && (gdk_seat_get_capabilities(seat) & GDK_SEAT_CAPABILITY_TOUCH) ? 1 : 0;
}

// The display the host opened; none (all zero) when it runs without one.
DisplayFacts readDisplayFacts() {
    DisplayFacts facts;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return facts;
    facts.monitorsCount = gdk_display_get_n_monitors(display);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && facts.monitorsCount > 0)
        primary = gdk_display_get_monitor(display, 0);
    if (primary) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(primary, &geometry);
        const int scale = gdk_monitor_get_scale_factor(primary);
        facts.screenWidth = geometry.width * scale;
        facts.screenHeight = geometry.height * scale;
    }
    facts.maxTouches = maxDirectTouches(display);
    return facts;
}

// GDK belongs to the thread that owns the default main context (the GTK main loop); this runs
// there and waits. Without a running main loop the caller takes the context and reads itself.
DisplayFacts readDisplayFactsOnMainContext() {
    struct Call {
        DisplayFacts result;
        bool done = false;
        std::mutex mutex;
        std::condition_variable finished;
    } call;
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            const DisplayFacts result = readDisplayFacts();
            std::lock_guard<std::mutex> guard(call->mutex);
            call->result = result;
            call->done = true;
            call->finished.notify_one();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> lock(call.mutex);
    call.finished.wait(lock, [&call] { return call.done; });
    return call.result;
}

bool isKernel64Bit(const std::string& machine) {
    return machine.find("64") != std::string::npos || machine == "s390x";
}

std::string readMachineId() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id;
        if (std::ifstream(file) >> id)
            return id;
    }
    return {};
}

}  // namespace

// The system's release as its os-release names it ("12"); the kernel's where it names none.
std::string Device_Linux::deviceVersion() {
    g_autofree gchar* release = g_get_os_info(G_OS_INFO_KEY_VERSION_ID);
    if (release && *release)
        return release;
    utsname system{};
    return uname(&system) == 0 ? system.release : "";
}

bool Device_Linux::deviceIsVirtual() {
    return VirtualMachine::thisMachine();
}

std::string Device_Linux::devicePlatform() {
    return "WebKitGTK-linux-desktop";
}

std::string Device_Linux::deviceModel() {
    Hardware hardware;
    hardware.uid = applicationUid();
    utsname system{};
    if (uname(&system) == 0) {
        hardware.is64bit = sizeof(void*) == 4 && isKernel64Bit(system.machine) ? 1 : 0;
        std::sscanf(system.release, "%d.%d.%d", &hardware.majorVersion, &hardware.minorVersion,
                    &hardware.buildNumber);
    }
    const DisplayFacts display = readDisplayFactsOnMainContext();
    hardware.maxTouches = display.maxTouches;
    hardware.screenWidth = display.screenWidth;
    hardware.screenHeight = display.screenHeight;
    hardware.monitorsCount = display.monitorsCount;
    return describeHardware(hardware);
}

// Named within the machine's id, so that the raw id never leaves the machine and two web
// applications on one machine cannot match their ids.
std::string Device_Linux::applicationUid() {
    LOG_FUNCTION();
    const std::string machineId = readMachineId();
    boost::uuids::uuid machine{};
    try {
        machine = boost::uuids::string_generator()(machineId);
    } catch (const std::runtime_error&) {
        LOG_WARNING(logger()) << "No machine id: the device uid is the nil GUID";
        return "{" + boost::uuids::to_string(boost::uuids::nil_uuid()) + "}";
    }
    const std::string name = application->getConfig()->getName();
    return "{" + boost::uuids::to_string(boost::uuids::name_generator_sha1(machine)(name)) + "}";
}
