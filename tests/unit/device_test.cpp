// The device query: the five texts and the machine's description in "model".
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "common/util/JsonText.h"
#include "linux-desktop/plugins/VirtualMachine.h"
#include "support/TestSupport.h"

// Passed to posix_spawnp below, so the X server starts with the environment of this process.
extern char** environ;

using namespace testing_support;

namespace {

std::string widget(const std::string& name) {
    return widgetWith({"Device"}, "<name>" + name + "</name>");
}

// Runs the query and returns its message. EXPECT does not stop a test, so a wrong number of
// deliveries returns a null value here instead of reading an element that may not exist.
Json::Value deviceInfo(TestApplication& test, const std::string& argsJson = "[]") {
    const auto deliveries = parseDeliveries(test.exec("Device", "getDeviceInfo", "D1", argsJson));
    EXPECT_EQ(deliveries.size(), 1u);
    if (deliveries.size() != 1)
        return {};
    EXPECT_EQ(deliveries[0].status, 1);
    return deliveries[0].message;
}

// The description is JSON text held inside a JSON string, so it needs a second parse; text that
// fails to parse is printed with the failure.
Json::Value model(const Json::Value& info) {
    Json::Value parsed;
    EXPECT_TRUE(Helper::parseJson(info["model"].asString(), parsed)) << info["model"].asString();
    return parsed;
}

// Rewrites the kernel release as "major.minor (patch)": "6.8.0-45-generic" becomes "6.8 (0)". A
// number that sscanf cannot match stays 0.
std::string kernelVersion() {
    utsname system{};
    uname(&system);
    int major = 0, minor = 0, patch = 0;
    std::sscanf(system.release, "%d.%d.%d", &major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + " (" + std::to_string(patch) + ")";
}

// VERSION_ID of os-release, as a user reads it there.
std::string osRelease() {
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.starts_with("VERSION_ID=")) {
            // 11 is the length of "VERSION_ID="; after it the quotes go too, so VERSION_ID="22.04"
            // gives 22.04.
            line = line.substr(11);
            line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
            return line;
        }
    }
    // Reached when os-release is missing or has no VERSION_ID line; the kernel release then takes
    // its place.
    utsname system{};
    uname(&system);
    return system.release;
}

// A private X server of the given size, opened as GDK's default display.
class XvfbDisplay {
public:
    // If a step fails the display stays null, so a test has to check get() before it relies on the
    // server.
    explicit XvfbDisplay(const std::string& size) {
        // GL plays no part here, and Mesa's software driver leaks when the display closes.
        setenv("GDK_GL", "disable", 1);
        // An empty argument list is enough to set GDK up before gdk_display_open; gdk_init would
        // try to open a default display itself.
        int argc = 0;
        char** argv = nullptr;
        gdk_parse_args(&argc, &argv);
        // Xvfb picks a free display number and writes it to this pipe once it is ready, so the
        // read below also waits for the server to start.
        int ready[2];
        if (pipe(ready) != 0)
            return;
        const std::string fd = std::to_string(ready[1]);
        // Xvfb wants width, height and depth: "1024x768" becomes "1024x768x24".
        const std::string screen = size + "x24";
        const char* command[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                 screen.c_str(), "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnp(&pid, "Xvfb", &quiet, nullptr, const_cast<char**>(command), environ);
        posix_spawn_file_actions_destroy(&quiet);
        // The parent has to drop its write end before reading. Otherwise a server that ends
        // without writing would leave the read waiting for an end of file that cannot come.
        close(ready[1]);
        char number[16] = {};
        // The last byte of the buffer stays zero to end the text. With "99" and a newline read,
        // atoi stops at the newline and the display opened is ":99".
        if (pid > 0 && read(ready[0], number, sizeof number - 1) > 0) {
            display = gdk_display_open((":" + std::to_string(std::atoi(number))).c_str());
        }
        close(ready[0]);
        if (display)
            gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
    }
    // The display is closed before the server is stopped, because GDK ends the process when it
    // loses its X connection. waitpid then collects the child.
    ~XvfbDisplay() {
        closeDisplay();
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    GdkDisplay* get() const { return display; }
    // Resets the pointer, so the destructor does nothing more after a test has closed the display
    // itself.
    void closeDisplay() {
        if (display)
            gdk_display_close(display);
        display = nullptr;
    }

private:
    pid_t pid = 0;
    GdkDisplay* display = nullptr;
};

}  // namespace

TEST(Device, AnswersTheFiveTextsAndAModelInTheTemplatesShape) {
    // A default display left open in this process would break the zero screen facts expected
    // below.
    ASSERT_EQ(gdk_display_get_default(), nullptr);
    TestApplication test(widget("Field Survey"));
    const Json::Value info = deviceInfo(test);
    EXPECT_EQ(info.getMemberNames(), (std::vector<std::string>{"cordova", "isVirtual", "model",
                                                               "platform", "uuid", "version"}));
    EXPECT_EQ(info["uuid"], "0");
    EXPECT_EQ(info["version"], osRelease());
    EXPECT_EQ(info["isVirtual"], VirtualMachine::thisMachine());
    EXPECT_EQ(info["platform"], "WebKitGTK-linux-desktop");
    EXPECT_EQ(info["cordova"], "dev");

    // Without a display the screen facts are zero.
    const std::regex shape(
        R"re(\{"uid": "\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}", )re"
        R"re("is64bit": 0, "winVersion" : "\d+\.\d+ \(\d+\)" , "maxTouches": 0, )re"
        R"re("screenWidth" : 0, "screenHeight" : 0, "monitorsCount" : 0\})re");
    // Matches the raw text and not the parsed value, because the blanks around the colons and the
    // order of the members belong to the expected shape.
    EXPECT_TRUE(std::regex_match(info["model"].asString(), shape)) << info["model"].asString();
    const Json::Value description = model(info);
    EXPECT_EQ(description["winVersion"], kernelVersion());
    EXPECT_EQ(description["uid"].asString().find(readFile("/etc/machine-id").substr(0, 8)),
              std::string::npos)
        << "the raw machine id stays private";

    // Arguments do not change the answer, while the action name is case-sensitive: "getdeviceinfo"
    // is answered with status 7.
    EXPECT_EQ(deviceInfo(test, R"(["ignored", {"a": 1}])"), info);
    const auto other = parseDeliveries(test.exec("Device", "getdeviceinfo", "D2", "[]"));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].status, 7);
}

// The widget's name is what differs here: two applications named "Field Survey" share a uid,
// "Inventory" gets another.
TEST(Device, TheUidIsStablePerApplicationAndDiffersBetweenApplications) {
    TestApplication survey(widget("Field Survey"));
    TestApplication again(widget("Field Survey"));
    TestApplication inventory(widget("Inventory"));
    const std::string uid = model(deviceInfo(survey))["uid"].asString();
    EXPECT_EQ(model(deviceInfo(again))["uid"], uid);
    EXPECT_NE(model(deviceInfo(inventory))["uid"], uid);
}

TEST(Device, ScreenFactsComeFromTheOpenDisplayAndStayAsFirstRead) {
    XvfbDisplay display("1024x768");
    ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
    TestApplication test(widget("Field Survey"));

    // As in the host: the bridge thread asks while the main thread runs the main loop.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Json::Value info;
    std::thread bridge;
    // The thread is started from an idle callback, thus with the loop already running. Started
    // earlier, it could call g_main_loop_quit before g_main_loop_run, and the loop would then not
    // end.
    std::function<void()> startBridge = [&] {
        bridge = std::thread([&] {
            info = deviceInfo(test);
            g_main_loop_quit(loop);
        });
    };
    g_idle_add(
        [](gpointer start) -> gboolean {
            (*static_cast<std::function<void()>*>(start))();
            return G_SOURCE_REMOVE;
        },
        &startBridge);
    g_main_loop_run(loop);
    // The join makes the thread's write to info visible here before it is read.
    bridge.join();
    g_main_loop_unref(loop);

    const Json::Value description = model(info);
    EXPECT_EQ(description["screenWidth"], 1024);
    EXPECT_EQ(description["screenHeight"], 768);
    EXPECT_EQ(description["monitorsCount"], 1);
    EXPECT_EQ(description["maxTouches"], 0);
    EXPECT_EQ(description.size(), 7u);

    display.closeDisplay();
    EXPECT_EQ(deviceInfo(test), info) << "collected once, when the plugin was made";
}

TEST(Device, VirtualMachinesAreToldByTheHypervisorFlagOrTheirFirmware) {
    // Rows hold cpuinfo text, firmware vendor, product and the expected verdict. "hypervisorx"
    // shows that the flag must match as a whole word; the "Features" row has no such flag and is
    // decided by its firmware.
    const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
        {"processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n", "", "", true},
        {"processor\t: 0\nflags\t\t: fpu vme lahf_lm\n", "Dell Inc.\n", "XPS 13\n", false},
        {"flags\t\t: fpu hypervisorx\n", "", "", false},
        {"Features\t: fp asimd\n", "QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", true},
        {"", "innotek GmbH\n", "VirtualBox\n", true},
        {"", "Microsoft Corporation\n", "Virtual Machine\n", true},
        {"", "LENOVO\n", "20XW\n", false},
    };
    for (const auto& [cpuinfo, vendor, product, expected] : cases) {
        EXPECT_EQ(VirtualMachine::detected(cpuinfo, vendor, product), expected)
            << vendor << product << cpuinfo;
    }
}
