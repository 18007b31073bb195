#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "common/host/Client.h"
#include "common/host/Config.h"
#include "common/host/Log.h"
#include "common/host/PrivateFiles.h"
#include "common/host/ProcessParameters.h"
#include "common/host/UpdateChecker.h"
#include "linux-desktop/app/Application_Linux.h"
#include "linux-desktop/app/CommandLine.h"
#include "linux-desktop/app/Paths_Linux.h"
#include "linux-desktop/app/WebAppWatcher.h"
#include "linux-desktop/engine/OSRWindow_Linux.h"
#include "linux-desktop/engine/Rendering_Linux.h"
#include "linux-desktop/ports/LinuxPorts.h"

LOG_DEFINE_MODULE_LOGGER(mainLogger, "Main_Static")

namespace {

// What the running process holds between its main-loop callbacks.
struct Host {
    std::shared_ptr<Helper::Paths_Linux> paths;
    std::unique_ptr<Application_Linux> application;
    std::unique_ptr<UpdateChecker> updateChecker;
    std::unique_ptr<WebAppWatcher> watcher;
    std::exception_ptr failure;
    // From a termination request or the main loop's end on.
    bool ending = false;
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
        g_autofree gchar* digest =
            g_compute_checksum_for_string(G_CHECKSUM_SHA256, name.c_str(), -1);
        id = kPrefix + digest;
    }
    return id;
}

// What must be known of the configuration before GTK starts: the name the single-instance
// hand-over goes by, and whether the page renders off screen.
struct StartSettings {
    std::string name;
    bool offScreenRendering = false;
    bool developerTools = false;
};

StartSettings readStartSettings(Helper::Paths& paths) {
    const Config config(paths.getInstallDir() / "config.xml");
    StartSettings settings{config.getName()};
    config.getPreference("OffScreenRendering", settings.offScreenRendering);
    config.getPreference("DeveloperTools", settings.developerTools);
    return settings;
}

// Null without a session. GLib keeps the shared connection only while someone holds it, so the
// caller holds it until the application has registered on it rather than connect twice.
GDBusConnection* connectSessionBus() {
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        LOG_WARNING(mainLogger()) << "No D-Bus session (" << error->message
                                  << "): running without the single-instance hand-over";
    }
    return bus;
}

// Only the program's own switch opens the inspector, only for an app that allows developer tools,
// and only on loopback: inherited WEBKIT_INSPECTOR_* variables (an HTTP inspector on every
// interface, say) are dropped. Every local account can connect to it, and so drive the page.
void exposeInspector(bool developerTools) {
    g_auto(GStrv) names = g_listenv();
    for (gchar** name = names; *name; ++name) {
        if (g_str_has_prefix(*name, "WEBKIT_INSPECTOR"))
            g_unsetenv(*name);
    }
    if (ProcessParameters::remoteDebuggingPort > 0 && !developerTools) {
        LOG_WARNING(mainLogger())
            << "Ignoring --remote_debugging_port: the app does not allow developer tools";
    } else if (ProcessParameters::remoteDebuggingPort > 0) {
        const std::string address =
            "127.0.0.1:" + std::to_string(ProcessParameters::remoteDebuggingPort);
        g_setenv("WEBKIT_INSPECTOR_SERVER", address.c_str(), TRUE);
    }
}

// A plugin call may wait for GTK's thread (a display fact, say): this one, which the main loop no
// longer serves once the window is gone.
void serveMainContext() {
    if (!g_main_context_iteration(nullptr, FALSE))
        g_usleep(1000);
}

gboolean onTerminate(gpointer data) {
    LOG_FUNCTION();
    LOG_INFO(mainLogger()) << "Termination requested: closing all windows";
    Log::drain();
    auto* host = static_cast<Host*>(data);
    host->ending = true;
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
    Host* running = &host;
    host.updateChecker->start([running](const std::optional<UpdateChecker::Release>& newer) {
        if (!newer)
            return;
        running->application->getClient()->runOnUiThread([running, release = *newer] {
            // A dialog now would hold up the end, or outlive the window it belongs to.
            if (running->ending || running->application->getClient()->isClosing()) {
                LOG_INFO(mainLogger()) << "The update answer came while the host ends: dropped";
                return;
            }
            running->application->showUpdateAvailable(release.describe(), release.releasePage);
        });
    });
}

void watchWebApp(Host& host) {
    const std::filesystem::path installDir = host.paths->getInstallDir();
    const std::shared_ptr<Client> client = host.application->getClient();
    host.watcher =
        std::make_unique<WebAppWatcher>(installDir / "www", installDir / "config.xml",
                                        [client] { client->executeScript("location.reload();"); });
}

void startFirstInstance(GtkApplication* gtkApplication, Host& host) {
    g_application_hold(G_APPLICATION(gtkApplication));
    host.application = std::make_unique<Application_Linux>(host.paths, gtkApplication);
    host.application->onBeforeCommandLineProcessing();
    host.application->onContextInitialized();
    // Its answer comes through the main loop, so asking once the page is on its way changes
    // nothing but the time the page waits.
    checkForUpdate(host);
    if (ProcessParameters::developmentMode)
        watchWebApp(host);
}

// A later start of the same application: its launch URL goes to the page. The arguments are read
// as the program reads its own, so that no option reaches the page.
void handOver(Host& host, GApplicationCommandLine* commandLine) {
    LOG_FUNCTION();
    LOG_INFO(mainLogger()) << "A later start of the application handed over";
    int argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(commandLine, &argc);
    const CommandLine forwarded = CommandLine::parse({argv, argv + argc});
    if (forwarded.launchParameter && !forwarded.launchParameter->empty())
        host.application->handleOpenURL(*forwarded.launchParameter);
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

// Unknown options are named on the terminal too: a mistyped option must not pass unseen.
void logCommandLine(const CommandLine& commandLine, const std::string& program) {
    LOG_FUNCTION();
    if (ProcessParameters::launchParameter) {
        LOG_TRACE(mainLogger()) << "App started with command line param: "
                                << *ProcessParameters::launchParameter;
    }
    if (ProcessParameters::developmentMode)
        LOG_INFO(mainLogger()) << "Development run: www as it stands, reloaded on change";
    for (const std::string& option : commandLine.ignoredOptions) {
        LOG_WARNING(mainLogger()) << "Ignoring unknown option " << option;
        std::cerr << program << ": ignoring unknown option " << option << "\n";
    }
}

// A later start finds the application registered by the running one; the command line it then
// sends holds no option.
void registerInstance(GApplication* application) {
    LOG_FUNCTION();
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        LOG_WARNING(mainLogger()) << "Could not register the application: " << error->message;
    } else if (g_application_get_is_remote(application)) {
        LOG_INFO(mainLogger()) << "The application already runs: handing over to it";
        Log::leaveFilesAlone();
        // In the shared file before the running instance writes what it is handed.
        Log::drain();
    }
}

int run(const char* program, const CommandLine& commandLine) {
    Host host;
    host.paths = std::make_shared<Helper::Paths_Linux>();
    PrivateFiles::restrictDataFolder(host.paths->getDataDir());
    try {
        Log::initialize(host.paths->getDataDir());
    } catch (const std::exception&) {
        // Start-up finds the unusable data folder again and tells the user, in a window.
    }
    LOG_FUNCTION();
    logCommandLine(commandLine, host.paths->getProgramName());
    const StartSettings settings = readStartSettings(*host.paths);
    if (settings.offScreenRendering)
        OSRWindow_Linux::requestCompatibilityContexts();
    exposeInspector(settings.developerTools || ProcessParameters::developmentMode);
    Rendering_Linux::prepareProcess(settings.offScreenRendering);

    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    // Released as the run ends, once the host has let go of everything it holds.
    g_autoptr(GDBusConnection) bus = connectSessionBus();
    if (!bus)
        flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    // A development run is an application of its own: it neither hands over to the installed
    // app nor takes its launch URLs.
    const std::string instanceName =
        ProcessParameters::developmentMode ? settings.name + " (development)" : settings.name;
    g_autoptr(GtkApplication) gtkApplication =
        gtk_application_new(applicationId(instanceName).c_str(), flags);
    g_signal_connect(gtkApplication, "command-line", G_CALLBACK(onCommandLine), &host);
    const guint terminate = g_unix_signal_add(SIGTERM, onTerminate, &host);
    const guint interrupt = g_unix_signal_add(SIGINT, onTerminate, &host);
    registerInstance(G_APPLICATION(gtkApplication));

    std::vector<char*> arguments{const_cast<char*>(program)};
    if (ProcessParameters::launchParameter)
        arguments.push_back(ProcessParameters::launchParameter->data());
    arguments.push_back(nullptr);
    const int status = g_application_run(G_APPLICATION(gtkApplication), int(arguments.size() - 1),
                                         arguments.data());
    host.ending = true;

    g_source_remove(terminate);
    g_source_remove(interrupt);
    host.updateChecker.reset();
    host.watcher.reset();
    if (host.application)
        host.application->stopBridge(serveMainContext);
    host.application.reset();
    host.paths.reset();
    if (host.failure)
        std::rethrow_exception(host.failure);
    return status;
}

// "Field Forms 2.1.0 (PlexaroDesktop 1.0.0)"; the host's alone when no app is installed beside it.
std::string versionText() {
    const std::string host = std::string("PlexaroDesktop ") + PLEXARO_VERSION;
    Helper::Paths_Linux paths;
    const std::filesystem::path file = paths.getInstallDir() / "config.xml";
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return host;
    const Config config(file);
    if (!config.getLoadError().empty() || config.getName().empty())
        return host;
    std::string app = config.getName();
    if (!config.getVersion().empty())
        app += " " + config.getVersion();
    return app + " (" + host + ")";
}

// --help and --version are answered without a display or a data folder.
int answerWithoutStarting(const CommandLine& commandLine) {
    if (commandLine.request == CommandLine::Request::Help) {
        std::cout << CommandLine::usage();
    } else {
        std::cout << versionText() << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = CommandLine::parse({argv, argv + argc});
    if (commandLine.request != CommandLine::Request::Run)
        return answerWithoutStarting(commandLine);
    installLinuxPorts();
    ProcessParameters::launchParameter = commandLine.launchParameter;
    ProcessParameters::remoteDebuggingPort = commandLine.remoteDebuggingPort;
    ProcessParameters::developmentMode = commandLine.development;
    try {
        return run(argv[0], commandLine);
    } catch (const boost::exception& e) {
        LOG_FATAL(mainLogger()) << boost::diagnostic_information(e) << "\n";
        Log::drain();
        throw;
    } catch (const std::exception& e) {
        LOG_FATAL(mainLogger()) << e.what() << "\n";
        Log::drain();
        throw;
    }
}
