#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "common/bridge/PluginManager.h"
#include "common/host/Client.h"
#include "common/host/Config.h"
#include "common/host/Log.h"
#include "common/host/ProcessParameters.h"
#include "common/host/UpdateChecker.h"
#include "linux-desktop/app/Application_Linux.h"
#include "linux-desktop/app/Paths_Linux.h"
#include "linux-desktop/engine/OSRWindow_Linux.h"
#include "linux-desktop/ports/LinuxPorts.h"

LOG_DEFINE_MODULE_LOGGER(mainLogger, "Main_Static")

namespace {

// What the running process holds between its main-loop callbacks.
struct Host {
    std::shared_ptr<Helper::Paths_Linux> paths;
    std::unique_ptr<Application_Linux> application;
    std::unique_ptr<UpdateChecker> updateChecker;
    std::exception_ptr failure;
};

// The D-Bus name that makes one instance per application name: unsafe characters are written
// as "_XX" hex, and overlong names are hashed.
std::string applicationId(const std::string& name) {
    static const std::string kPrefix = "com.plexaro.PlexaroDesktop.App_";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id = kPrefix;
    for (unsigned char c : name) {
        if (g_ascii_isalnum(c)) {
            id += char(c);
        } else {
            id += {'_', kHex[c >> 4], kHex[c & 15]};
        }
    }
    if (id.size() > 255) {
        gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, name.c_str(), -1);
        id = kPrefix + digest;
        g_free(digest);
    }
    return id;
}

// What must be known of the configuration before GTK starts: the name the single-instance
// hand-over goes by, and whether the page renders off screen.
struct StartSettings {
    std::string name;
    bool offScreenRendering = false;
};

StartSettings readStartSettings(Helper::Paths& paths) {
    auto manager = std::make_shared<PluginManager>(nullptr);
    const Config config(paths.getInstallDir() / "config.xml", manager);
    StartSettings settings{config.getName()};
    config.getPreference("OffScreenRendering", settings.offScreenRendering);
    return settings;
}

// Null without a session. GLib keeps the shared connection only while someone holds it, so the
// caller holds it until the application has registered on it rather than connect twice.
GDBusConnection* connectSessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        LOG_WARNING(mainLogger()) << "No D-Bus session (" << error->message
                                  << "): running without the single-instance hand-over";
        g_error_free(error);
    }
    return bus;
}

void exposeInspector() {
    if (ProcessParameters::remoteDebuggingPort > 0) {
        const std::string address =
            "127.0.0.1:" + std::to_string(ProcessParameters::remoteDebuggingPort);
        g_setenv("WEBKIT_INSPECTOR_SERVER", address.c_str(), TRUE);
    } else {
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    }
}

gboolean onTerminate(gpointer data) {
    LOG_FUNCTION();
    LOG_INFO(mainLogger()) << "Termination requested: closing all windows";
    auto* host = static_cast<Host*>(data);
    if (host->application) {
        host->application->closeAllWindows();
    } else {
        g_application_quit(g_application_get_default());
    }
    return G_SOURCE_CONTINUE;
}

// Once per start when the configuration names an appcast; the answer comes back to the UI thread.
void checkForUpdate(Host& host) {
    std::string appcastUrl;
    const Config& config = *host.application->getConfig();
    if (!config.getPreference("auto_update_url", appcastUrl))
        return;
    LOG_FUNCTION();
    LOG_TRACE(mainLogger()) << "Auto update URL: " << appcastUrl;
    host.updateChecker = std::make_unique<UpdateChecker>(appcastUrl, config.getVersion());
    Application_Linux* application = host.application.get();
    host.updateChecker->start([application](const std::optional<UpdateChecker::Release>& newer) {
        if (!newer)
            return;
        application->getClient()->runOnUiThread([application, release = *newer] {
            application->showUpdateAvailable(release.describe(), release.releasePage);
        });
    });
}

void startFirstInstance(GtkApplication* gtkApplication, Host& host) {
    g_application_hold(G_APPLICATION(gtkApplication));
    host.application = std::make_unique<Application_Linux>(host.paths, gtkApplication);
    host.application->onBeforeCommandLineProcessing();
    host.application->onContextInitialized();
    // Its answer comes through the main loop, so asking once the page is on its way changes
    // nothing but the time the page waits.
    checkForUpdate(host);
}

// A later start of the same application: its one argument goes to the page.
void handOver(Host& host, GApplicationCommandLine* commandLine) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(commandLine, &argc);
    if (argc == 2 && argv[1][0])
        host.application->handleOpenURL(argv[1]);
    g_strfreev(argv);
    host.application->presentWindow();
}

int onCommandLine(GApplication* gtkApplication, GApplicationCommandLine* commandLine,
                  gpointer data) {
    auto* host = static_cast<Host*>(data);
    try {
        if (host->application) {
            handOver(*host, commandLine);
        } else {
            startFirstInstance(GTK_APPLICATION(gtkApplication), *host);
        }
    } catch (...) {
        // Exceptions cannot cross GLib's C frames; main rethrows it inside its guard.
        host->failure = std::current_exception();
        g_application_quit(gtkApplication);
    }
    return 0;
}

int run(int argc, char** argv) {
    Host host;
    host.paths = std::make_shared<Helper::Paths_Linux>();
    try {
        Log::initialize(host.paths->getDataDir());
    } catch (const std::exception&) {
        // Start-up finds the unusable data folder again and tells the user, in a window.
    }
    LOG_FUNCTION();
    if (ProcessParameters::launchParameter) {
        LOG_TRACE(mainLogger()) << "App started with command line param: "
                                << *ProcessParameters::launchParameter;
    }
    const StartSettings settings = readStartSettings(*host.paths);
    if (settings.offScreenRendering)
        OSRWindow_Linux::requestCompatibilityContexts();
    exposeInspector();

    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    GDBusConnection* bus = connectSessionBus();
    if (!bus)
        flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    GtkApplication* gtkApplication =
        gtk_application_new(applicationId(settings.name).c_str(), flags);
    g_signal_connect(gtkApplication, "command-line", G_CALLBACK(onCommandLine), &host);
    const guint terminate = g_unix_signal_add(SIGTERM, onTerminate, &host);
    const guint interrupt = g_unix_signal_add(SIGINT, onTerminate, &host);

    const int status = g_application_run(G_APPLICATION(gtkApplication), argc, argv);

    g_source_remove(terminate);
    g_source_remove(interrupt);
    host.updateChecker.reset();
    host.application.reset();
    host.paths.reset();
    g_object_unref(gtkApplication);
    if (bus)
        g_object_unref(bus);
    if (host.failure)
        std::rethrow_exception(host.failure);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    installLinuxPorts();
    ProcessParameters::readCommandLine(std::vector<std::string>(argv, argv + argc));
    try {
        return run(argc, argv);
    } catch (const boost::exception& e) {
        LOG_FATAL(mainLogger()) << boost::diagnostic_information(e) << "\n";
        throw;
    } catch (const std::exception& e) {
        LOG_FATAL(mainLogger()) << e.what() << "\n";
        throw;
    }
}
