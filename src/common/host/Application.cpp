#include "common/host/Application.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "common/bridge/PluginManager.h"
#include "common/host/Client.h"
#include "common/host/Config.h"
#include "common/host/Paths.h"
#include "common/host/ProcessParameters.h"
#include "common/util/HostEnding.h"
#include "common/util/JsonText.h"
#include "common/util/ReplacementFile.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(Application, "Application")
LOG_DEFINE_MODULE_LOGGER(deploymentLogger, "Application")

namespace {

constexpr char kMissingWebApp[] =
    "The application could not find one of its required components. Try re-installing the "
    "application to fix the problem.";
constexpr char kCreateDirectoriesFailed[] =
    "Failed to create AppData directories. Please check that the directories are not locked by "
    "ant other application and restart the app. The application will now be closed";
constexpr char kVersionCheckFailed[] =
    "Version check has failed. Please try re-installing the application";
constexpr char kDeleteFailed[] = "Could not update the application. Please restart the application";
// The texts users see are kept byte for byte, typos ("applicatio", "ant other") included: support
// documents quote them.
constexpr char kMarkerFailed[] =
    "Critical error while updating the applicatio. Please delete "
    "AppData/Roaming/PlexaroDesktop/www folder and restart the application.";
constexpr char kMoveFailed[] =
    "Failed to move application files to the AppData directory. Please check that the "
    "directories are not locked by ant other application and restart the app. The application "
    "will now be closed";

struct WebAppVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // Not an ordering: 2.0.0 against 1.5.0 is false, because 0 < 5. Installed copies rely on
    // this rule, so it stays.
    bool everyComponentAtLeast(const WebAppVersion& other) const {
        return major >= other.major && minor >= other.minor && patch >= other.patch;
    }

    std::string text() const {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
};

// The first line as "major.minor.patch"; components that are missing or unreadable count as 0.
WebAppVersion readVersion(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw fs::filesystem_error("cannot open", file,
                                   std::make_error_code(std::errc::permission_denied));
    }
    std::string line;
    std::getline(in, line);
    std::istringstream text(line);
    WebAppVersion version;
    for (int* component : {&version.major, &version.minor, &version.patch}) {
        int value = 0;
        if (!(text >> value))
            break;
        *component = value;
        if (component != &version.patch && text.get() != '.')
            break;
    }
    return version;
}

// Where a copy of the web app is made, and where a replaced one waits to be removed.
constexpr char kCopyingSuffix[] = ".copying";

// For the tests of an interrupted install: PLEXARO_TEST_COPY_PAUSE="N:FIFO" holds the copy of the
// web app after its Nth file until a writer opens the named pipe FIFO, so that a kill then lands
// inside the copy.
std::function<void()> copyPauseForTests() {
    const char* setting = std::getenv("PLEXARO_TEST_COPY_PAUSE");
    const char* colon = setting ? std::strchr(setting, ':') : nullptr;
    if (!colon)
        return {};
    const unsigned long pauseAfter = std::strtoul(setting, nullptr, 10);
    return [pauseAfter, fifo = std::string(colon + 1), copied = 0ul]() mutable {
        if (++copied == pauseAfter)
            std::ifstream{fifo};
    };
}
constexpr char kDiscardedSuffix[] = ".discarded";

fs::path besideWebApp(const fs::path& www, const char* suffix) {
    return www.parent_path() / (www.filename().string() + suffix);
}

// Logged, not fatal: a leftover that stays only costs room, and the next start tries again.
void removeLeftover(const fs::path& leftover) {
    std::error_code error;
    fs::remove_all(leftover, error);
    if (error) {
        LOG_FUNCTION();
        LOG_WARNING(deploymentLogger())
            << "Could not remove " << leftover.filename().string() << ": " << error.message();
    }
}

std::error_code probeWrite(const fs::path& dir) {
    const fs::path probe = dir / ".write-probe";
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    out << "probe";
    out.close();
    const int reason = errno;
    std::error_code ignored;
    fs::remove(probe, ignored);
    if (out)
        return {};
    return {reason ? reason : EIO, std::generic_category()};
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Application::Application(std::shared_ptr<Client> client, std::shared_ptr<Helper::Paths> paths)
    : client(std::move(client)),
      pluginManager(std::make_shared<PluginManager>(this)),
      queue(this),
      paths(std::move(paths)) {
    config = std::make_shared<Config>(this->paths->getInstallDir() / "config.xml");
    for (const Config::Feature& feature : config->getFeatures())
        pluginManager->addPlugin(feature.service, feature.className, feature.onload);
    config->getPreference("windowWidth", windowWidth);
    config->getPreference("windowHeight", windowHeight);
    config->getPreference("minWidth", minWidth);
    config->getPreference("minHeight", minHeight);
}

// Calls still queued run first, but transfers and SQL statements give up at once; then plugins go:
// they may still send results while destroyed.
Application::~Application() {
    const HostEnding ending;  // until the plugins have gone: they wait for their transfers
    stopBridge({});
    pluginManager.reset();
}

void Application::stopBridge(const std::function<void()>& serveUiThread) {
    const HostEnding ending;
    bridge.stop(serveUiThread);
}

void Application::sendPluginResult(PluginResultPtr result, const std::string& callbackId) {
    queue.addPluginResult(std::move(result), callbackId);
}

void Application::execFromPage(std::string service, std::string action, std::string callbackId,
                               std::string argsJson) {
    bridge.post([this, service = std::move(service), action = std::move(action),
                 callbackId = std::move(callbackId), argsJson = std::move(argsJson)] {
        pluginManager->exec(service, action, callbackId, argsJson);
    });
}

void Application::handleOpenURL(const std::string& url) {
    if (client)
        client->executeScript("window.handleOpenURL(" + Helper::quoteJsonString(url) + ");");
}

std::shared_ptr<BrowserWindow> Application::openBrowserWindow(const std::string& url,
                                                              BrowserWindowEvents& events) {
    return browserWindowOpener ? browserWindowOpener(url, events) : nullptr;
}

// The desktop's own proxy settings apply as they are; the engine has no authentication
// whitelist switches.
void Application::onBeforeCommandLineProcessing() {
    LOG_FUNCTION();
    for (const char* preference : {"auth_server_whitelist", "auth-delegate-whitelist"}) {
        std::string value;
        if (config->getPreference(preference, value)) {
            LOG_INFO(logger()) << "Preference " << preference << "=" << value
                               << " is not applicable with this browser engine";
        }
    }
}

void Application::onContextInitialized() {
    LOG_FUNCTION();
    checkConfig();
    InitializeAppData();
    const std::string& src = config->getContentSrc();
    if (startsWith(src, "http://") || startsWith(src, "https://")) {
        startUrl = src;
    } else {
        webRoot = webAppRoot();
        checkStartPage(webRoot, src);
        std::string www = webRoot.generic_string();
        std::replace(www.begin(), www.end(), '\\', '/');
        if (!startsWith(www, "/"))
            www.insert(0, "/");
        startUrl = "file://" + www + "/" + src;
        LOG_TRACE(logger()) << "Startup URL is " << startUrl;
    }
    bool offScreenRendering = false;
    config->getPreference("OffScreenRendering", offScreenRendering);
    if (offScreenRendering)
        createOSRWindow(mainWindow, *client, true);
    pluginManager->init();
    LOG_DEBUG(logger()) << "create browser with startup url: '" << startUrl << "'";
    client->createBrowser(startUrl);
}

// Without its configuration the host would show a folder listing instead of the app.
void Application::checkConfig() {
    const std::string& problem = config->getLoadError();
    if (problem.empty())
        return;
    fail("The application's configuration " + (paths->getInstallDir() / "config.xml").string() +
         " could not be read: " + problem + ". Correct the file, or reinstall the application.");
}

// A missing page would show the folder's listing in place of the app.
void Application::checkStartPage(const fs::path& www, const std::string& src) {
    std::error_code error;
    const std::string page = src.substr(0, src.find_first_of("?#"));
    if (!page.empty() && fs::is_regular_file(www / page, error))
        return;
    const std::string named =
        src.empty() ? "names no start page"
                    : "names the start page \"" + src + "\", which is not in " + www.string();
    fail("The application's configuration " + (paths->getInstallDir() / "config.xml").string() +
         " " + named + ". Name a page of the web app in <content src=\"...\"/>.");
}

// The www folder the start page is served from, deployed first when the app runs from a copy.
fs::path Application::webAppRoot() {
    bool copyWebApp = false;
    config->getPreference("copyWebApp", copyWebApp);
    if (copyWebApp && ProcessParameters::developmentMode) {
        LOG_INFO(logger()) << "Web app: development run, so the installed www is used as it "
                              "stands and no copy is made or kept";
        copyWebApp = false;
    } else if (!copyWebApp) {
        LOG_INFO(logger()) << "Web app: running the installed www itself, copyWebApp is off";
    }
    if (copyWebApp && updateRequired())
        MoveWebAppToAppData();
    const fs::path www = (copyWebApp ? paths->getDataDir() : paths->getInstallDir()) / "www";
    try {
        if (!fs::exists(www)) {
            LOG_TRACE(logger()) << "Could not find the statup file. ";
            fail(kMissingWebApp);
        }
    } catch (const fs::filesystem_error& e) {
        LOG_TRACE(logger()) << "Could not check if statup file exists" << e.what();
        fail(kMissingWebApp);
    }
    return www;
}

// A folder that exists but takes no file (read-only, full, not ours) fails here, where the user
// is told, and not at the first write of some plugin.
void Application::InitializeAppData() {
    LOG_FUNCTION();
    try {
        for (const fs::path& dir :
             {paths->getPersistentDir(), paths->getTempDir(), paths->getDbDir()}) {
            if (!fs::exists(dir))
                fs::create_directories(dir);
        }
        for (const fs::path& dir : {paths->getDataDir(), paths->getPersistentDir(),
                                    paths->getTempDir(), paths->getDbDir()}) {
            if (const std::error_code error = probeWrite(dir))
                throw fs::filesystem_error("cannot write", dir, error);
        }
    } catch (const std::exception& e) {
        LOG_ERROR(logger()) << "Failed to create AppData directories: " << e.what();
        fail(kCreateDirectoriesFailed);
    }
}

bool Application::updateRequired() {
    LOG_FUNCTION();
    try {
        const fs::path installed = paths->getDataDir() / "www";
        const fs::path installedVersion = installed / "version.txt";
        const fs::path shippedVersion = paths->getInstallDir() / "www" / "version.txt";
        removeLeftover(besideWebApp(installed, kDiscardedSuffix));

        if (!fs::exists(installed)) {
            LOG_INFO(logger()) << "Web app: no copy in the data folder yet, copying the installed "
                                  "www";
            return true;
        }
        if (!fs::exists(installedVersion) || fs::exists(installed / "upd_req.txt")) {
            LOG_INFO(logger()) << "Web app: the copy in the data folder is incomplete or marked "
                                  "for update, replacing it with the installed www";
            return deleteOldFiles(installed);
        }
        if (!fs::exists(shippedVersion)) {
            LOG_INFO(logger()) << "Web app: keeping the copy in the data folder, because the "
                                  "installed www has no version.txt";
            return false;
        }
        const WebAppVersion copied = readVersion(installedVersion);
        const WebAppVersion shipped = readVersion(shippedVersion);
        if (copied.everyComponentAtLeast(shipped)) {
            LOG_INFO(logger()) << "Web app: keeping the copy in the data folder, version "
                               << copied.text() << ", because the installed www's version "
                               << shipped.text()
                               << " is not newer; a changed www needs a higher version";
            return false;
        }
        LOG_INFO(logger()) << "Web app: replacing the copy in the data folder, version "
                           << copied.text() << ", with the installed www's version "
                           << shipped.text();
        return deleteOldFiles(installed);
    } catch (const fs::filesystem_error& e) {
        LOG_FATAL(logger()) << "Version check error. FileSystem error" << e.what();
        fail(kVersionCheckFailed);
    } catch (const std::exception&) {
        LOG_FATAL(logger()) << "Version check failed.";
        fail(kVersionCheckFailed);
    }
}

// The copy leaves its place in one rename, so a kill at any moment leaves it whole or absent,
// never a part that still holds version.txt; what the rename set aside goes now or next start.
bool Application::deleteOldFiles(const fs::path& directory) {
    LOG_FUNCTION();
    const fs::path discarded = besideWebApp(directory, kDiscardedSuffix);
    std::error_code error;
    fs::remove_all(discarded, error);
    fs::rename(directory, discarded, error);
    if (!error) {
        removeLeftover(discarded);
        return true;
    }
    LOG_FATAL(logger()) << "Could not delete app files" << error.message();

    std::ofstream marker(directory / "upd_req.txt", std::ios::binary | std::ios::trunc);
    marker << "upd";
    marker.close();
    if (marker)
        fail(kDeleteFailed);
    LOG_FATAL(logger()) << "Could no place the upd_req file. AppData needs to be cleaned.";
    fail(kMarkerFailed);
}

// Copied beside its place and renamed into it only when complete and on the disk, so that a copy
// cut short is never taken for the web app: the next start finds no www, removes the leftover,
// copies again.
void Application::MoveWebAppToAppData() {
    LOG_FUNCTION();
    const fs::path installed = paths->getDataDir() / "www";
    const fs::path copy = besideWebApp(installed, kCopyingSuffix);
    try {
        removeLeftover(copy);
        if (!Helper::copyDirectory(paths->getInstallDir() / "www", copy, copyPauseForTests())) {
            LOG_FATAL(logger()) << "Failed to copy the application files to AppData";
            fail(kMoveFailed);
        }
        if (const std::error_code error = Helper::moveFolderIntoPlace(copy, installed))
            throw fs::filesystem_error("cannot put the copy in place", copy, installed, error);
    } catch (const fs::filesystem_error& e) {
        LOG_FATAL(logger()) << "Failed to move the application files to AppData: " << e.what();
        fail(kMoveFailed);
    } catch (const std::exception&) {
        LOG_FATAL(logger()) << "Failed to move the application files to AppData. Generic error. ";
        fail(kMoveFailed);
    }
}

std::shared_ptr<Client::RenderHandler> Application::createOSRWindow(NativeWindow*,
                                                                    OSRBrowserProvider&, bool) {
    return nullptr;
}

void Application::onPause() {
    if (client)
        client->executeScript("cordova.fireDocumentEvent('pause');");
}

void Application::onResume() {
    if (client)
        client->executeScript("cordova.fireDocumentEvent('resume');");
}

// An override of showFatalError that returned would run on into code that assumes it stopped.
void Application::fail(const std::string& text) {
    showFatalError(text);
    std::abort();
}

// Threads may still run: end at once instead of running static destructors under them.
void Application::showFatalError(const std::string& text) {
    std::cerr << text << std::endl;
    std::fflush(nullptr);
    Log::drain();
    std::_Exit(1);
}
